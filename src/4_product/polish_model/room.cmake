kv_room(FLOOR 4
  HOLDS "the polish models' download through the model manager, the background start of polish, the
    status the pages ask for"
  USES 1_ground/bindings 1_ground/product_settings 2_tools/net_policy 2_tools/polish 3_managers/model)
