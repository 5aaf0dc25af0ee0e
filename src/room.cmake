kv_room(FLOOR 8
  HOLDS "main.cpp"
  USES startup)
