kv_room(FLOOR 4
  HOLDS "the calendar: its records and state, the connect through the browser, the OAuth requests,
    the provider reads, the periodic fetch, the commands and the callback pages"
  USES bindings net settings kvisl/konto kvisl/net application)
