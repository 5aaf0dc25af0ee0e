kv_room(FLOOR 5
  HOLDS "tray state, menu and icon, menu actions, autostart, product information and icon, waiting
    out a dictation"
  USES 1_ground/clipboard 1_ground/context 1_ground/env 1_ground/settings 2_tools/audio_toolkit 3_managers/history 1_ground/application)
