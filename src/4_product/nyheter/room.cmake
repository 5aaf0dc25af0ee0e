kv_room(FLOOR 4
  HOLDS "the newsletter consent: the question, the answer and where it was given"
  USES 1_ground/bindings 2_tools/konto 2_tools/net_policy 4_product/epostreise)
