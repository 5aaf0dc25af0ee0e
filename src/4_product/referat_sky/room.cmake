kv_room(FLOOR 4
  HOLDS "the remote minutes engine: the raw answer, the prompt and its fingerprint, the call through
    the back end and the direct provider request, owner confirmation and item cleanup"
  USES 1_ground/env 1_ground/net 2_tools/referat 2_tools/llm_client 4_product/sky)
