kv_room(FLOOR 4
  HOLDS "the MCP state the other modules read (access switches, upload state, the sync's wake-up),
    the assistants' configuration and the minutes sync"
  USES 1_ground/bindings 1_ground/env 1_ground/settings 2_tools/dict_store 2_tools/konto 2_tools/net_policy)
