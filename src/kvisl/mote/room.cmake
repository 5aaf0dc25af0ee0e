kv_room(FLOOR 4
  HOLDS "meetings: the store, the folders and speaker names, the recording slot, the edits, the
    privacy marker, the recording status, the pill's meeting state"
  USES bindings env settings audio_toolkit kvisl/dict_store kvisl/konto kvisl/polish kvisl/referat
    managers/model managers/transcription kvisl/mcp kvisl/mote/capture application)
