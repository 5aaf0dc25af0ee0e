kv_room(FLOOR 2
  HOLDS "the text options of one dictation, resolved for the application kind"
  USES env kvisl/product_settings)
