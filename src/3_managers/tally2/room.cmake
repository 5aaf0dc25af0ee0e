kv_room(FLOOR 3
  HOLDS "the notes' tally: how many times it was bumped and the last label, announced to the pages"
  USES 1_ground/bindings)
