kv_room(FLOOR 8
  HOLDS "entry and modes, command line, application build and run (the job queue's among them),
    core initialisation, product layer start-up, setup step, one-shot tools (the speed test
    among them), second instance, main window, crash hook, start diagnostics, the hooks the test
    build's start-up fills (that start-up itself, test_desktop/, is a library of its own above
    every floor, linked only by the test build)"
  PARTS test_desktop
  USES 1_ground/bindings 1_ground/catalog 1_ground/context 1_ground/engine_binding 1_ground/env 1_ground/product_settings 1_ground/settings 2_tools/audio_toolkit
    2_tools/engine_supervisor 2_tools/auto_rett 2_tools/dict_store 2_tools/konto 2_tools/latency 2_tools/net_policy
    2_tools/polish 3_managers/audio 3_managers/history 3_managers/model 3_managers/transcription
    3_managers/transcription_jobs 4_product/eier 4_product/feedback 4_product/kalender 4_product/mcp 4_product/mcp/server 4_product/mcp/sync_thread 4_product/mcp/team
    4_product/mote 4_product/mote/capture 4_product/mote/chat 4_product/mote/jobb 4_product/mote/opptak 4_product/notat
    4_product/polish_model 4_product/sky 4_product/support 5_desktop/oppdatering 5_desktop/overlay 5_desktop/shortcut 5_desktop/tray 6_dictation/actions 7_commands/commands
    7_commands/snarvei_vakt 1_ground/application 1_ground/logging)
