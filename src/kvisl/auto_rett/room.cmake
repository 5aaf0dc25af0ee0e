kv_room(FLOOR 2
  HOLDS "what the next paste needs to know about the last one"
  USES env settings)
