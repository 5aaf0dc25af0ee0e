kv_room(FLOOR 2
  HOLDS "the minutes: the record and its file, transcript segments, name correction, the name list,
    the quote check, point likeness and finishing"
  USES bindings kvisl/product_settings settings kvisl/polish)
