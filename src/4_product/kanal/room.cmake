kv_room(FLOOR 4
  HOLDS "the onboarding's channel question: how the user heard of the product"
  USES 1_ground/bindings 2_tools/konto 4_product/epostreise)
