kv_room(FLOOR 4
  HOLDS "the read-only MCP server mode on standard input and output: its messages, tool catalogue and
    meeting tools"
  USES env kvisl/referat kvisl/mcp kvisl/mcp/meetings)
