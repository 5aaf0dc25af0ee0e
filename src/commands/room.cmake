kv_room(FLOOR 7
  HOLDS "the invoke handler and every command module"
  PARTS audio history meetings models
  USES bindings clipboard env kvisl/product_settings secure_input settings audio_feedback
    engine_supervisor kvisl/dict_store kvisl/fn_key kvisl/konto kvisl/latency llm_client
    managers/audio managers/history managers/model managers/transcription
    managers/transcription_jobs kvisl kvisl/kalender kvisl/mcp kvisl/mcp/team kvisl/mote
    kvisl/mote/capture kvisl/mote/chat kvisl/mote/jobb kvisl/mote/opptak kvisl/notat
    kvisl/polish/model kvisl/rettinger kvisl/sky kvisl/oppdatering overlay shortcut tray paste_tx
    application logging)
