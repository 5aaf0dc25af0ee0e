kv_room(FLOOR 5
  HOLDS "the pill window's states, notices and placement"
  USES 1_ground/clipboard 1_ground/settings 2_tools/audio_feedback 3_managers/history 5_desktop/tray 1_ground/application)
