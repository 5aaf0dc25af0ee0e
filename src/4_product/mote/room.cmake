kv_room(FLOOR 4
  HOLDS "meetings: the store, the folders and speaker names, the recording slot, the edits, the
    privacy marker, the recording status, the pill's meeting state"
  USES 1_ground/bindings 1_ground/env 1_ground/settings 2_tools/audio_toolkit 2_tools/dict_store 2_tools/konto 2_tools/polish 2_tools/referat
    3_managers/model 3_managers/transcription 4_product/mcp 4_product/mcp/team/records 4_product/mote/capture 1_ground/application)
