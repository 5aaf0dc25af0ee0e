kv_room(FLOOR 3
  HOLDS "the model manager: discovery, metadata, bundled models, downloads and the hub"
  PARTS download hub
  USES 1_ground/bindings 1_ground/catalog 1_ground/env 1_ground/net 1_ground/settings 2_tools/net_policy 1_ground/product_settings)
