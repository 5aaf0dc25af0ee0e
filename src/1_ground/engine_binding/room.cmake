kv_room(FLOOR 1
  HOLDS "the binding to the speech engine library")
