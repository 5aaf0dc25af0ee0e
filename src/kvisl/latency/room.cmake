kv_room(FLOOR 2
  HOLDS "the dictation timeline, the latency log and its summary"
  USES bindings context kvisl/product_settings)
