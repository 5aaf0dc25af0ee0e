kv_room(FLOOR 4
  HOLDS "a meeting's two-track capture: the track files, the microphone track, the system track's
    writer and its guard, the set-up and the end"
  USES 4_product/mote/spor 4_product/mote/systemlyd)
