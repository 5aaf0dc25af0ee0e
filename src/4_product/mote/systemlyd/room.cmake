kv_room(FLOOR 4
  HOLDS "the system-audio loopback capture of a meeting: endpoints, downmix, alignment, mix"
  USES 4_product/mote/spor)
