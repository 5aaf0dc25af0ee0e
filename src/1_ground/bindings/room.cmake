kv_room(FLOOR 1
  HOLDS "the page contract: types, command and event descriptions, the event sink")
