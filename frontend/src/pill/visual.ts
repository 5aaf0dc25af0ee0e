// Which picture the pill draws for the back end's state, and which text names it.

export type VisualState =
  | 'listening'
  | 'locked'
  | 'writing'
  | 'copied'
  | 'nothing'
  | 'netfail'
  | 'micfail'
  | 'failed'
  | 'saved'
  | 'notsaved'
  | 'meeting'
  | 'stopping'
  | 'stopfail';

export type MeetingActivity = 'idle' | 'recording' | 'stopping';

export function meetingActivity(stopping: boolean, meetingActive: boolean, hasStatus: boolean): MeetingActivity {
  if (stopping) return 'stopping';
  if (meetingActive || hasStatus) return 'recording';
  return 'idle';
}

export function visualState(state: string, locked: boolean, activity: MeetingActivity, stopFailed = false): VisualState {
  switch (state) {
    case 'transcribing':
    case 'processing':
      return 'writing';
    case 'copied':
      return 'copied';
    case 'nothing':
      return 'nothing';
    case 'net_failed':
      return 'netfail';
    case 'mic_failed':
      return 'micfail';
    case 'failed':
      return 'failed';
    case 'saved':
      return 'saved';
    case 'not_saved':
      return 'notsaved';
    case 'meeting':
      if (activity === 'stopping') return 'stopping';
      return stopFailed ? 'stopfail' : 'meeting';
    default:
      return locked ? 'locked' : 'listening';
  }
}

export const labelKey: Record<VisualState, string> = {
  listening: 'kvisl_overlay.listening',
  locked: 'kvisl_overlay.handsfree',
  writing: 'kvisl_overlay.writing',
  copied: 'kvisl_overlay.copiedWindows',
  nothing: 'kvisl_overlay.noSpeech',
  netfail: 'kvisl_overlay.failedNet',
  micfail: 'kvisl_overlay.failedMic',
  failed: 'kvisl_overlay.failed',
  saved: 'kvisl_moter.pille.saved',
  notsaved: 'kvisl_moter.pille.notSaved',
  meeting: 'kvisl_moter.pille.label',
  stopping: 'kvisl_moter.pille.stopping',
  stopfail: 'kvisl_moter.pille.stopFailed',
};

const dotStates: ReadonlySet<VisualState> = new Set(['listening', 'locked', 'writing', 'copied', 'nothing', 'netfail', 'micfail', 'failed']);

// The red dot tells the user that the meeting keeps recording behind the dictation.
export function showsMeetingDot(visual: VisualState, activity: MeetingActivity): boolean {
  return activity !== 'idle' && dotStates.has(visual);
}

export function isNotice(visual: VisualState): boolean {
  return ['copied', 'nothing', 'netfail', 'micfail', 'failed', 'saved', 'notsaved', 'stopfail'].includes(visual);
}
