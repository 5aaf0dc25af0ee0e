kv_room(FLOOR 4
  HOLDS "the meeting store as the MCP tools and the minutes upload read it: the owner's meetings,
    their folders, minutes and transcripts, and the records that leave the application"
  USES settings kvisl/dict_store kvisl/referat kvisl/mcp kvisl/mote)
