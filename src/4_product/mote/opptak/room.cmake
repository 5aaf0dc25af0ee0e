kv_room(FLOOR 4
  HOLDS "a meeting's recording from start to stop: the start path and the start, the stop, the stop
    at exit, the delete"
  USES 1_ground/env 1_ground/settings 2_tools/dict_store 2_tools/konto 2_tools/polish 4_product/kalender 4_product/mcp
    4_product/mote 4_product/mote/capture 4_product/mote/jobb)
