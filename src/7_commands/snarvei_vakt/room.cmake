kv_room(FLOOR 7
  HOLDS "the dictation-key guard, a watchdog over the global dictation shortcut"
  USES 1_ground/settings 5_desktop/shortcut 7_commands/commands)
