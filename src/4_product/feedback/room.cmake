kv_room(FLOOR 4
  HOLDS "the feedback upload: the report, its attachments and its send to the back end"
  USES 1_ground/context 1_ground/env 1_ground/settings 2_tools/konto 2_tools/net_policy)
