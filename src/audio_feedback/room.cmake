kv_room(FLOOR 2
  HOLDS "the start, stop and error sounds and their player"
  USES env settings audio_toolkit)
