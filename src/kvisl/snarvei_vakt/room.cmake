kv_room(FLOOR 7
  HOLDS "the dictation-key guard, a watchdog over the global dictation shortcut"
  USES settings shortcut commands)
