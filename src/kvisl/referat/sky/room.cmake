kv_room(FLOOR 4
  HOLDS "the remote minutes engine: the raw answer, the prompt and its fingerprint, the call through
    the back end and the direct provider request, owner confirmation and item cleanup"
  USES env net kvisl/referat llm_client kvisl/sky)
