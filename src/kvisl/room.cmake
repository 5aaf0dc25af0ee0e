kv_room(FLOOR 4
  HOLDS "the product settings commands, the kept audio of failed dictations, the owner tagging of
    local data (account change, migration, purge), the local text steps on a cloud answer
    (text), the onboarding's channel question (kanal), the newsletter consent (nyheter), the
    feedback upload and the support package"
  USES bindings context env kvisl/product_settings net settings audio_toolkit kvisl/dict_store
    kvisl/konto kvisl/latency kvisl/net kvisl/polish kvisl/text_options managers/history
    managers/transcription kvisl/mote kvisl/notat application logging)
