kv_room(FLOOR 1
  HOLDS "the product settings block and the text settings, their JSON forms, and what the product
    layer reads of the application"
  USES 1_ground/bindings)
