kv_room(FLOOR 4
  HOLDS "the meeting chat: the ranking of meeting passages, the context of a question, the question
    to the cloud"
  USES bindings env kvisl/konto kvisl/referat kvisl/mcp kvisl/mote kvisl/mote/jobb kvisl/sky)
