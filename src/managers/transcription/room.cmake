kv_room(FLOOR 3
  HOLDS "the transcription manager: loading, the take's transcription (whole, chunked, live, hearing,
    meeting), the coordinator's channel and its record of the newest dictations"
  PARTS dictation live meeting
  USES bindings catalog context engine_binding env kvisl/product_settings settings
    audio_toolkit engine_supervisor kvisl/dict_store kvisl/latency kvisl/polish
    kvisl/text_options managers/model)
