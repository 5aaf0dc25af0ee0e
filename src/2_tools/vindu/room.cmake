kv_room(FLOOR 2
  HOLDS "questions about the application the user works in")
