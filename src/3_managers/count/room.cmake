kv_room(FLOOR 3
  HOLDS "the ping counter: how many pings this run has had and who sent the last"
  USES 1_ground/bindings)
