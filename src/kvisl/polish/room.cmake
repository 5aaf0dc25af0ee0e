kv_room(FLOOR 2
  HOLDS "polish: the piece-wise and whole-text chains, their guards, the server and its state, the
    second hearing's slot"
  PARTS helhet punct sidecar text tilstand v4
  USES env kvisl/product_settings net kvisl/dict_store kvisl/latency kvisl/text_options)
