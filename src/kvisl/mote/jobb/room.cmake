kv_room(FLOOR 4
  HOLDS "the meeting job: its thread and turns, the queue, the walks that queue waiting meetings
    again, the retry from the page, the routes to the cloud or this computer, the audio tracks,
    the transcript file, the local and the cloud transcription steps, the speakers and the
    minutes step"
  USES env settings kvisl/dict_store kvisl/konto kvisl/polish kvisl/referat managers/model
    managers/transcription kvisl kvisl/mcp kvisl/mote kvisl/mote/capture kvisl/referat/sky
    kvisl/sky)
