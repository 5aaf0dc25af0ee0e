kv_room(FLOOR 4
  HOLDS "the MCP state the other modules read (access switches, upload state, the sync's wake-up),
    the assistants' configuration and the minutes sync"
  USES bindings env settings kvisl/dict_store kvisl/konto kvisl/net)
