kv_room(FLOOR 3
  HOLDS "the background re-transcription queue and its jobs, and the file added from disk"
  USES bindings engine_binding kvisl/product_settings audio_toolkit engine_supervisor
    managers/history managers/transcription)
