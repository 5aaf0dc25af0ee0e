kv_room(FLOOR 4
  HOLDS "the team sharing's records as the meetings, the chat and the upload read them: the team
    folders and colleagues' minutes, the kept file \"mcp/team.json\", the back end's team rows"
  USES 1_ground/bindings 4_product/mcp)
