kv_room(FLOOR 1
  HOLDS "the logging front: where log records go (the console, the log file, the pages) and which
    ones each destination takes"
  USES 1_ground/env)
