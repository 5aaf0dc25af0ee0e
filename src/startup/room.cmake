kv_room(FLOOR 8
  HOLDS "entry and modes, command line, application build and run (the job queue's among them),
    core initialisation, product layer start-up, setup step, one-shot tools (the speed test
    among them), second instance, main window, crash hook, start diagnostics, the hooks the test
    build's start-up fills (that start-up itself, test_desktop/, is a library of its own above
    every floor, linked only by the test build)"
  PARTS test_desktop
  USES bindings catalog context engine_binding env kvisl/product_settings settings audio_toolkit
    engine_supervisor kvisl/auto_rett kvisl/dict_store kvisl/konto kvisl/latency kvisl/net
    kvisl/polish managers/audio managers/history managers/model managers/transcription
    managers/transcription_jobs kvisl kvisl/kalender kvisl/mcp kvisl/mcp/server kvisl/mcp/team
    kvisl/mote kvisl/mote/capture kvisl/mote/chat kvisl/mote/jobb kvisl/mote/opptak kvisl/notat
    kvisl/polish/model kvisl/sky kvisl/oppdatering overlay shortcut tray actions commands
    kvisl/snarvei_vakt application logging)
