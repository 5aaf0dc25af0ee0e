kv_room(FLOOR 4
  HOLDS "word-list suggestions learnt from the corrections in the history, and the thrown-away ones"
  USES 1_ground/bindings 1_ground/env 1_ground/settings 2_tools/dict_store 2_tools/konto 3_managers/history)
