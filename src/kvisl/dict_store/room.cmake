kv_room(FLOOR 2
  HOLDS "the word list store, the owner's data, the active dictionary and its term list, the sync's
    wake-up"
  USES bindings env net settings kvisl/konto kvisl/net)
