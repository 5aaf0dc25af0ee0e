kv_room(FLOOR 2
  HOLDS "one request to a table of the hosted back end for the signed-in user's data: the key, the
    token as a secret bearer, the limit, and each failure as one short code"
  USES 1_ground/net 2_tools/konto 2_tools/net_policy)
