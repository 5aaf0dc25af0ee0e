kv_room(FLOOR 3
  HOLDS "the recording manager: the microphone's opening and closing, the take and its sink, recorder
    failures"
  USES 1_ground/env 1_ground/settings 2_tools/audio_feedback 2_tools/audio_toolkit 2_tools/latency 3_managers/transcription 1_ground/application)
