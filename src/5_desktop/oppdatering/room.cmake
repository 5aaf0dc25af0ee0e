kv_room(FLOOR 5
  HOLDS "the updater: its state and checks, the signed download, the install and the restart"
  USES 1_ground/bindings 1_ground/context 1_ground/env 1_ground/net 1_ground/settings 2_tools/net_policy 2_tools/polish 5_desktop/tray 1_ground/application)
