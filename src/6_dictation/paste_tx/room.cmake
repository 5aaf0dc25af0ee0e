kv_room(FLOOR 6
  HOLDS "paste and its reliable window, key chords and input state"
  USES 1_ground/clipboard 1_ground/env 1_ground/settings 2_tools/auto_rett 2_tools/latency 3_managers/audio 3_managers/transcription
    5_desktop/overlay 5_desktop/shortcut 6_dictation/actions 1_ground/application)
