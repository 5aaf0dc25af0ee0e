kv_room(FLOOR 2
  HOLDS "the start, stop and error sounds and their player"
  USES 1_ground/env 1_ground/settings 2_tools/audio_toolkit)
