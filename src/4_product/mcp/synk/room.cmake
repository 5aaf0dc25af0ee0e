kv_room(FLOOR 4
  HOLDS "the minutes upload: the rows of the account's finished meetings and the run that keeps the
    back end's table in step"
  USES 1_ground/net 2_tools/konto 2_tools/net_policy 4_product/mcp 4_product/mcp/meetings 4_product/mcp/team/records 4_product/mote)
