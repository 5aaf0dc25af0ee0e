kv_room(FLOOR 2
  HOLDS "the language-model provider client"
  USES net settings kvisl/net)
