kv_room(FLOOR 6
  HOLDS "the dictation actions (start, stop, processing, post-processing) and the action map, the
    coordinator as the application runs it"
  USES 1_ground/bindings 1_ground/env 1_ground/settings 2_tools/audio_feedback 2_tools/audio_toolkit 2_tools/auto_rett 2_tools/latency 2_tools/polish
    2_tools/llm_client 3_managers/audio 3_managers/history 3_managers/model 3_managers/transcription 4_product/failed_audio 4_product/sky 4_product/sky_tekst
    5_desktop/overlay 5_desktop/shortcut 5_desktop/tray 1_ground/application)
