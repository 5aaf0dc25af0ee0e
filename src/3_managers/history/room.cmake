kv_room(FLOOR 3
  HOLDS "the history database: entries, migrations, retention, statistics, the page's reads and
    writes"
  USES 1_ground/bindings 1_ground/env 1_ground/product_settings 1_ground/settings 2_tools/audio_toolkit 2_tools/konto)
