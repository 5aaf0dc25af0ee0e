kv_room(FLOOR 4
  HOLDS "the sync thread \"kvisla-synk\": its loop on the wake-up channel and the cycle that runs the
    minutes upload and the team refresh"
  USES 1_ground/env 2_tools/dict_store 2_tools/konto 4_product/mcp 4_product/mcp/synk 4_product/mcp/team)
