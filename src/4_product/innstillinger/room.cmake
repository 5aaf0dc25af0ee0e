kv_room(FLOOR 4
  HOLDS "the pages' commands on the product settings block: reading it, merging a patch into it and
    applying the live effects of a change"
  USES 1_ground/logging 1_ground/net 1_ground/product_settings 1_ground/settings 2_tools/latency
    3_managers/history)
