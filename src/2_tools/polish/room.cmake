kv_room(FLOOR 2
  HOLDS "polish: the piece-wise and whole-text chains, their guards, the server and its state, the
    second hearing's slot"
  PARTS helhet punct sidecar text state compare
  USES 1_ground/env 1_ground/product_settings 1_ground/net 2_tools/dict_store 2_tools/latency 2_tools/text_options)
