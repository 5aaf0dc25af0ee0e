kv_room(FLOOR 2
  HOLDS "the language-model provider client"
  USES 1_ground/net 1_ground/settings 2_tools/net_policy)
