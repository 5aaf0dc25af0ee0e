kv_room(FLOOR 2
  HOLDS "the network policy every product request obeys, and its host lists"
  USES 1_ground/net)
