kv_room(FLOOR 1
  HOLDS "the one HTTP client layer under every outside request, and addresses")
