kv_room(FLOOR 3
  HOLDS "the history database: entries, migrations, retention, statistics, the page's reads and
    writes"
  USES bindings env kvisl/product_settings settings audio_toolkit kvisl/konto)
