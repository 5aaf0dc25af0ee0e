kv_room(FLOOR 2
  HOLDS "the text options of one dictation, resolved for the application kind"
  USES 1_ground/env 1_ground/product_settings)
