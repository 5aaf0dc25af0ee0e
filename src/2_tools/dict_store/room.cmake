kv_room(FLOOR 2
  HOLDS "the word list store, the owner's data, the active dictionary and its term list, the sync's
    wake-up"
  USES 1_ground/bindings 1_ground/env 1_ground/net 1_ground/settings 2_tools/backend_table 2_tools/konto)
