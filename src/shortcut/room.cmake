kv_room(FLOOR 5
  HOLDS "the shortcut handler, its back ends and settings commands, the handler's own actions and the
    cancellation of the current operation"
  USES bindings env settings engine_supervisor kvisl/auto_rett kvisl/latency managers/audio
    managers/transcription kvisl kvisl/mote kvisl/mote/capture kvisl/sky overlay application)
