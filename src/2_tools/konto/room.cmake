kv_room(FLOOR 2
  HOLDS "the account as the rest of the program reads it: who is signed in"
  USES 1_ground/bindings 1_ground/env 1_ground/net 1_ground/settings 2_tools/net_policy 1_ground/application)
