kv_room(FLOOR 4
  HOLDS "the MCP state the other modules read: the access switches, the upload state, the sync
    thread's wake-up channel (filled at start-up), and the assistants' configuration"
  USES 1_ground/bindings 1_ground/env 1_ground/settings 2_tools/dict_store 2_tools/konto 2_tools/net_policy)
