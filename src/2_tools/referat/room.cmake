kv_room(FLOOR 2
  HOLDS "the minutes: the record and its file, transcript segments, name correction, the name list,
    the quote check, point likeness and finishing"
  USES 1_ground/bindings 1_ground/product_settings 1_ground/settings 2_tools/polish)
