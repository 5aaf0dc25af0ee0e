kv_room(FLOOR 4
  HOLDS "the kept audio of failed dictations: the waiting file in the recordings folder"
  USES 2_tools/audio_toolkit)
