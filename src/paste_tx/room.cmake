kv_room(FLOOR 6
  HOLDS "paste and its reliable window, key chords and input state"
  USES clipboard env settings kvisl/auto_rett kvisl/latency managers/audio managers/transcription
    overlay shortcut actions application)
