kv_room(FLOOR 4
  HOLDS "the read-only MCP server mode on standard input and output: its messages, tool catalogue and
    meeting tools"
  USES 1_ground/env 2_tools/referat 4_product/mcp 4_product/mcp/meetings)
