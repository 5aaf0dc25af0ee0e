kv_room(FLOOR 4
  HOLDS "the product settings commands, the kept audio of failed dictations, the owner tagging of
    local data (account change, migration, purge), the local text steps on a cloud answer
    (text), the onboarding's channel question (kanal), the newsletter consent (nyheter), the
    feedback upload and the support package"
  USES 1_ground/bindings 1_ground/context 1_ground/env 1_ground/product_settings 1_ground/net 1_ground/settings 2_tools/audio_toolkit 2_tools/dict_store
    2_tools/konto 2_tools/latency 2_tools/net_policy 2_tools/polish 2_tools/text_options 3_managers/history
    3_managers/transcription 4_product/mote 4_product/notat 1_ground/application 1_ground/logging)
