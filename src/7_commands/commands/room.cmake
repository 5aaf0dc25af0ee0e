kv_room(FLOOR 7
  HOLDS "the invoke handler and every command module"
  PARTS audio history meetings models
  USES 1_ground/bindings 1_ground/clipboard 1_ground/context 1_ground/env 1_ground/product_settings 1_ground/secure_input 1_ground/settings 2_tools/audio_feedback
    2_tools/engine_supervisor 2_tools/dict_store 2_tools/fn_key 2_tools/konto 2_tools/latency 2_tools/llm_client
    3_managers/audio 3_managers/history 3_managers/model 3_managers/transcription
    3_managers/transcription_jobs 4_product/feedback 4_product/innstillinger 4_product/kalender 4_product/kanal 4_product/mcp 4_product/mcp/team 4_product/mote
    4_product/mote/capture 4_product/mote/chat 4_product/mote/jobb 4_product/mote/opptak 4_product/notat 4_product/nyheter
    4_product/polish_model 4_product/rettinger 4_product/sky 4_product/support 5_desktop/oppdatering 5_desktop/overlay 5_desktop/shortcut 5_desktop/tray 6_dictation/paste_tx
    1_ground/application 1_ground/logging)
