kv_room(FLOOR 4
  HOLDS "the meeting job: its thread and turns, the queue, the walks that queue waiting meetings
    again, the retry from the page, the routes to the cloud or this computer, the audio tracks,
    the transcript file, the local and the cloud transcription steps, the speakers and the
    minutes step"
  USES 1_ground/env 1_ground/settings 2_tools/dict_store 2_tools/konto 2_tools/polish 2_tools/referat 3_managers/model
    3_managers/transcription 4_product/sky_tekst 4_product/mcp 4_product/mote 4_product/mote/capture 4_product/referat_sky
    4_product/sky)
