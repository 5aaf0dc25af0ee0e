kv_room(FLOOR 4
  HOLDS "the meeting store as the MCP tools and the minutes upload read it: the owner's meetings,
    their folders, minutes and transcripts, and the records that leave the application"
  USES 1_ground/settings 2_tools/dict_store 2_tools/referat 4_product/mcp 4_product/mote)
