kv_room(FLOOR 4
  HOLDS "a meeting's recording from start to stop: the start path and the start, the stop, the stop
    at exit, the delete"
  USES env settings kvisl/dict_store kvisl/konto kvisl/polish kvisl/kalender kvisl/mcp
    kvisl/mote kvisl/mote/capture kvisl/mote/jobb)
