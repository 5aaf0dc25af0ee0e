kv_room(FLOOR 1
  HOLDS "the model catalog and the product's model list, embedded"
  USES 1_ground/product_settings)
