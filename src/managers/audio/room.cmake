kv_room(FLOOR 3
  HOLDS "the recording manager: the microphone's opening and closing, the take and its sink, recorder
    failures"
  USES env settings audio_feedback audio_toolkit kvisl/latency managers/transcription application)
