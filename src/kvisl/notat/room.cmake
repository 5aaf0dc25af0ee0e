kv_room(FLOOR 4
  HOLDS "the notes: their storage and tombstones, the note commands, the notes table and its two-way
    sync"
  USES bindings env net settings kvisl/dict_store kvisl/konto)
