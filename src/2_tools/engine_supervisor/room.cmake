kv_room(FLOOR 2
  HOLDS "the engine worker protocol, the worker and its supervisor"
  USES 1_ground/engine_binding 1_ground/env 2_tools/audio_toolkit)
