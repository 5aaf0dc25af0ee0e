kv_room(FLOOR 1
  HOLDS "the system's secure keyboard input as the pages see it, and the keyboard diagnostic's counts"
  USES 1_ground/bindings)
