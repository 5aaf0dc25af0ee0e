kv_room(FLOOR 2
  HOLDS "what the next paste needs to know about the last one"
  USES 1_ground/env 1_ground/settings)
