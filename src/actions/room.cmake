kv_room(FLOOR 6
  HOLDS "the dictation actions (start, stop, processing, post-processing) and the action map, the
    coordinator as the application runs it"
  USES bindings env settings audio_feedback audio_toolkit kvisl/auto_rett kvisl/latency kvisl/polish
    llm_client managers/audio managers/history managers/model managers/transcription kvisl kvisl/sky
    overlay shortcut tray application)
