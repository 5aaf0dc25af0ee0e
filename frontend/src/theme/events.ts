// The back-end events whose payloads are described records, each with listen, once and emit;
// called with a window handle, the same three bound to that window.
import { emit, listen, once, type BackEndEvent, type Unlisten, type WindowHandle } from './ipc';
import type {
  HistoryUpdatePayload,
  RecordingStateEvent,
  StreamPhaseEvent,
  StreamTextEvent,
  TranscriptionCompleteEvent,
  TranscriptionJob,
} from './bindings/types.gen';

// The payloads are the back end's own descriptions (bindings/types.gen.ts).
export type {
  HistoryUpdatePayload,
  RecordingPhase,
  RecordingStateEvent,
  StreamPhaseEvent,
  StreamTextEvent,
  TranscriptionCompleteEvent,
  TranscriptionJob,
} from './bindings/types.gen';

export interface EventOperations<T> {
  listen(handler: (e: BackEndEvent<T>) => void): Unlisten;
  once(handler: (e: BackEndEvent<T>) => void): Unlisten;
  emit(payload: T): Promise<void>;
}

export type TypedEvent<T> = EventOperations<T> & ((window: WindowHandle) => EventOperations<T>);

function typedEvent<T>(name: string): TypedEvent<T> {
  const onWindow = (window: WindowHandle): EventOperations<T> => ({
    listen: (handler) => window.listen<T>(name, handler),
    once: (handler) => window.once<T>(name, handler),
    emit: (payload) => window.emit(name, payload),
  });
  return Object.assign(onWindow, {
    listen: (handler: (e: BackEndEvent<T>) => void) => listen<T>(name, handler),
    once: (handler: (e: BackEndEvent<T>) => void) => once<T>(name, handler),
    emit: (payload: T) => emit(name, payload),
  });
}

export const events = {
  historyUpdatePayload: typedEvent<HistoryUpdatePayload>('history-update-payload'),
  recordingStateEvent: typedEvent<RecordingStateEvent>('recording-state-event'),
  streamPhaseEvent: typedEvent<StreamPhaseEvent>('stream-phase-event'),
  streamTextEvent: typedEvent<StreamTextEvent>('stream-text-event'),
  transcriptionCompleteEvent: typedEvent<TranscriptionCompleteEvent>('transcription-complete-event'),
  transcriptionJob: typedEvent<TranscriptionJob>('transcription-job'),
};
