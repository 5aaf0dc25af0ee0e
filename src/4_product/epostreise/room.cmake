kv_room(FLOOR 4
  HOLDS "the back end's e-mail journey functions (epostreise) that the newsletter consent and the channel
    question call: their address, the token the account holds, how an answer reads"
  USES 2_tools/konto)
