kv_room(FLOOR 5
  HOLDS "the updater: its state and checks, the signed download, the install and the restart"
  USES bindings context env net settings kvisl/net kvisl/polish tray application)
