kv_room(FLOOR 1
  HOLDS "what the process reads of its environment: its variables and their readers (the only
    getenv of the product), data folders and portable mode, the resource folder, system
    languages, the operating system's version, the table of the programs the text goes into
    (application kinds), on/off switches of the environment, the machine's and the microphone's
    facts, and the rights of another process (elevation)"
  USES 1_ground/bindings 1_ground/catalog)
