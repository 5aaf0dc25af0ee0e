kv_room(FLOOR 4
  HOLDS "the cloud dictation path and what background jobs use of the cloud"
  USES bindings env kvisl/product_settings net settings kvisl/dict_store kvisl/konto
    kvisl/latency kvisl/net kvisl/text_options managers/transcription kvisl)
