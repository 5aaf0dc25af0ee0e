kv_room(FLOOR 1
  HOLDS "the clipboard's text and its formats")
