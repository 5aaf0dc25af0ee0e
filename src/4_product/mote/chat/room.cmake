kv_room(FLOOR 4
  HOLDS "the meeting chat: the ranking of meeting passages, the context of a question, the question
    to the cloud"
  USES 1_ground/bindings 1_ground/env 2_tools/konto 2_tools/referat 4_product/mcp/team/records 4_product/mote 4_product/mote/jobb 4_product/sky)
