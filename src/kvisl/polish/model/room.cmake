kv_room(FLOOR 4
  HOLDS "the polish models' download through the model manager, the background start of polish, the
    status the pages ask for"
  USES bindings kvisl/product_settings kvisl/net kvisl/polish managers/model)
