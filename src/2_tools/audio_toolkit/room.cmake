kv_room(FLOOR 2
  HOLDS "decoding, WAV, audio utilities, the visualiser, voice activity, chunking, transcript cleanup"
  PARTS audio text vad
  USES 1_ground/engine_binding 1_ground/env 1_ground/settings)
