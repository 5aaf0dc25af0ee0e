kv_room(FLOOR 4
  HOLDS "the team refresh, the sync thread \"kvisla-synk\" and the team and folder commands"
  USES env net kvisl/dict_store kvisl/konto kvisl/net kvisl/mcp kvisl/mcp/synk kvisl/mote)
