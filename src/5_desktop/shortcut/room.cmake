kv_room(FLOOR 5
  HOLDS "the shortcut handler, its back ends and settings commands, the handler's own actions and the
    cancellation of the current operation"
  USES 1_ground/bindings 1_ground/env 1_ground/settings 2_tools/engine_supervisor 2_tools/auto_rett 2_tools/latency 3_managers/audio
    3_managers/transcription 4_product/innstillinger 4_product/mote 4_product/mote/capture 4_product/sky 5_desktop/overlay 1_ground/application)
