kv_room(FLOOR 4
  HOLDS "the notes: their storage and tombstones, the note commands, the notes table and its two-way
    sync"
  USES 1_ground/bindings 1_ground/env 1_ground/net 1_ground/settings 2_tools/backend_table 2_tools/dict_store
    2_tools/konto)
