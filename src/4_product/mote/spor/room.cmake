kv_room(FLOOR 4
  HOLDS "what both tracks of a meeting share: where a stream's start settles on its track")
