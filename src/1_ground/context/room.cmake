kv_room(FLOOR 1
  HOLDS "the application context, the build's configuration and the plugin settings, and whether the
    updater's configuration is the product's own"
  PARTS permissions
  USES 1_ground/net)
