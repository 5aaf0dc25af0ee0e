kv_room(FLOOR 4
  HOLDS "the support package: the filtered logs and the system facts packed for support"
  USES 1_ground/bindings 1_ground/context 1_ground/env)
