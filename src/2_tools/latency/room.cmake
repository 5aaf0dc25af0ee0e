kv_room(FLOOR 2
  HOLDS "the dictation timeline, the latency log and its summary"
  USES 1_ground/bindings 1_ground/context 1_ground/product_settings)
