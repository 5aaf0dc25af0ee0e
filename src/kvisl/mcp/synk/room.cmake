kv_room(FLOOR 4
  HOLDS "the minutes upload: the rows of the account's finished meetings and the run that keeps the
    back end's table in step"
  USES net kvisl/konto kvisl/net kvisl/mcp kvisl/mcp/meetings)
