kv_room(FLOOR 2
  HOLDS "decoding, WAV, audio utilities, the visualiser, voice activity, chunking, transcript cleanup"
  PARTS audio text vad
  USES engine_binding env settings)
