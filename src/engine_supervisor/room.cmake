kv_room(FLOOR 2
  HOLDS "the engine worker protocol, the worker and its supervisor"
  USES engine_binding env audio_toolkit)
