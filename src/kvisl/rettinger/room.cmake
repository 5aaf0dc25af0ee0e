kv_room(FLOOR 4
  HOLDS "word-list suggestions learnt from the corrections in the history, and the thrown-away ones"
  USES bindings env settings kvisl/dict_store managers/history)
