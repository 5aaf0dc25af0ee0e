kv_room(FLOOR 3
  HOLDS "the transcription manager: loading, the take's transcription (whole, chunked, live, hearing,
    meeting), the coordinator's channel and its record of the newest dictations"
  PARTS dictation live meeting
  USES 1_ground/bindings 1_ground/catalog 1_ground/context 1_ground/engine_binding 1_ground/env 1_ground/product_settings 1_ground/settings
    2_tools/audio_toolkit 2_tools/engine_supervisor 2_tools/dict_store 2_tools/latency 2_tools/polish
    2_tools/text_options 3_managers/model)
