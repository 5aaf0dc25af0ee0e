kv_room(FLOOR 1
  HOLDS "the settings record, enumerations, defaults, migrations, JSON forms, the store and the
    managed store, the user's error texts, the window theme, the language suggestion"
  USES bindings context env kvisl/product_settings secure_input)
