kv_room(FLOOR 3
  HOLDS "the background re-transcription queue and its jobs, and the file added from disk"
  USES 1_ground/bindings 1_ground/engine_binding 1_ground/env 1_ground/product_settings 2_tools/audio_toolkit 2_tools/engine_supervisor
    3_managers/history 3_managers/transcription)
