kv_room(FLOOR 4
  HOLDS "the cloud dictation path and what background jobs use of the cloud"
  USES 1_ground/bindings 1_ground/env 1_ground/product_settings 1_ground/net 1_ground/settings 2_tools/dict_store 2_tools/konto
    2_tools/latency 2_tools/net_policy 2_tools/text_options 3_managers/transcription 4_product/sky_tekst)
