kv_room(FLOOR 3
  HOLDS "the model manager: discovery, metadata, bundled models, downloads and the hub"
  PARTS download hub
  USES bindings catalog env net settings kvisl/net kvisl/product_settings)
