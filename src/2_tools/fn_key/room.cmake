kv_room(FLOOR 2
  HOLDS "whether a dictation shortcut is the fn key alone"
  USES 1_ground/bindings 1_ground/settings)
