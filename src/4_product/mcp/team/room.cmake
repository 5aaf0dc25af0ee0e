kv_room(FLOOR 4
  HOLDS "the team sharing: the team refresh, the team page's commands and the meetings page's folder
    list"
  USES 1_ground/env 1_ground/net 2_tools/dict_store 2_tools/konto 2_tools/net_policy 4_product/mcp
    4_product/mcp/team/records 4_product/mote)
