kv_room(FLOOR 1
  HOLDS "the settings record, enumerations, defaults, migrations, JSON forms, the store and the
    managed store, the user's error texts, the window theme, the language suggestion"
  USES 1_ground/bindings 1_ground/context 1_ground/env 1_ground/product_settings 1_ground/secure_input)
