kv_room(FLOOR 5
  HOLDS "tray state, menu and icon, menu actions, autostart, product information and icon, waiting
    out a dictation"
  USES clipboard context env settings audio_toolkit managers/history application)
