kv_room(FLOOR 2
  HOLDS "the account as the rest of the program reads it: who is signed in"
  USES bindings env net settings kvisl/net application)
