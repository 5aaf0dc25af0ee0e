kv_room(FLOOR 4
  HOLDS "the local text steps on a cloud answer, and the main window's card on why a dictation did
    not use the cloud"
  USES 1_ground/application 1_ground/env 1_ground/settings 2_tools/dict_store 2_tools/polish
    2_tools/text_options 3_managers/transcription)
