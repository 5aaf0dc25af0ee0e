kv_room(FLOOR 4
  HOLDS "the calendar: its records and state, the connect through the browser, the OAuth requests,
    the provider reads, the periodic fetch, the commands and the callback pages"
  USES 1_ground/bindings 1_ground/net 1_ground/settings 2_tools/konto 2_tools/net_policy 1_ground/application)
