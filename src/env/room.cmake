kv_room(FLOOR 1
  HOLDS "what every floor reads of the environment: its variables and their readers (the only
    getenv of the product), data folders and portable mode, the resource folder, system
    languages, application kinds, the logging front, on/off switches of the environment, the
    machine's and the microphone's facts, process elevation, showing the main window, and the
    process-wide slots of the current dictation, the keyboard and the pill"
  USES bindings catalog kvisl/product_settings)
