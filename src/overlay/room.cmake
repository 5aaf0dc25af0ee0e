kv_room(FLOOR 5
  HOLDS "the pill window's states, notices and placement"
  USES clipboard settings audio_feedback managers/history tray application)
