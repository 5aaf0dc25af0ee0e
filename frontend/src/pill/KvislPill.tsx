// The pill: follows the back end's show and hide, draws the state it is in, and tells the back end
// which part of the window it occupies so that clicks elsewhere pass through to the desktop.
import { lazy, Suspense, useCallback, useEffect, useReducer, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { listen } from '../theme/ipc';
import { glassColours, readGlass, GLASS_KEY, type Glass } from './glass';
import { meetingLevel } from './levels';
import { initialState, reduce, RESTING, shownMuted, timerRuns, type MeetingStatus, type PageState } from './page';
import { applyStoredTheme, applyTheme, isDark, syncLanguage } from './theme';
import { createVisualiser, step, barHeight, barBrightness, type Visualiser } from './visualiser';
import { isNotice, labelKey, meetingActivity, showsMeetingDot, visualState, type VisualState } from './visual';
import { COLLAPSED, DOT_PART, PILL_HEIGHT, fitWidth, formatTimer, pillParts, pillWidth, type Part } from './width';
import { StreamCard } from './StreamCard';
import { PillDemo, type DemoState } from './PillDemo';
import { CheckIcon, CrossIcon, MicIcon, MicOffIcon, Spinner } from './icons';
import type { AppSettings, RecordingStateEvent, StreamPhaseEvent } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';
import './pill.css';

// The stop icon comes in its own chunk: the pill draws it only while a meeting records.
const SquareIcon = lazy(() => import('lucide-react/icons/square'));

export const LEAVE_MS = 260;
export const CONTROL_GUARD_MS = 150;
export const TAP_OPEN_MS = 4000;
export const STOP_FAILED_MS = 2500;
export const MEETING_POLL_MS = 200;
export const TOOLTIP_FADE_MS = 120;
export const MUTE_KEYS = 'Ctrl+Alt+Shift+M';

// The back end's failures are ignored unless the caller says otherwise.
function quiet(call: Promise<unknown>): void {
  call.catch(() => undefined);
}

type Rect = { left: number; top: number; right: number; bottom: number };

function union(elements: (Element | null)[]): Rect | null {
  let out: Rect | null = null;
  for (const el of elements) {
    if (!el) continue;
    const r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) continue;
    out = out
      ? { left: Math.min(out.left, r.left), top: Math.min(out.top, r.top), right: Math.max(out.right, r.right), bottom: Math.max(out.bottom, r.bottom) }
      : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }
  return out;
}

const EMPTY_REPORT = '0,0,0,0';

// The window's width in CSS pixels; the back end narrows the window on a small screen.
function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

// In demo mode the pill shows one fixed state: it hears no events and reports nothing.
export default function KvislPill({ demo }: { demo?: DemoState } = {}) {
  return demo ? <PillDemo state={demo} /> : <LivePill />;
}

function LivePill() {
  const { t } = useTranslation();
  const [s, dispatch] = useReducer(reduce, undefined, () => initialState(readGlass()));
  const sRef = useRef<PageState>(s);
  sRef.current = s;

  const [hovered, setHovered] = useState(false);
  const [tapOpen, setTapOpen] = useState(false);
  const [tooltip, setTooltip] = useState<{ which: 'mute' | 'stop'; fading: boolean } | null>(null);
  const [noticeWidth, setNoticeWidth] = useState<number | undefined>(undefined);
  const [entered, setEntered] = useState(false);
  const [dark, setDark] = useState(false);
  const windowWidth = useWindowWidth();

  const pillRef = useRef<HTMLDivElement | null>(null);
  const tooltipRef = useRef<HTMLDivElement | null>(null);
  const noticeRef = useRef<HTMLSpanElement | null>(null);
  const barsRef = useRef<(HTMLSpanElement | null)[]>([]);
  const openedAt = useRef(0);
  const lastReport = useRef<string | null>(null);
  const timers = useRef<{ leave?: number; tap?: number; stopFailed?: number; model?: number; tooltip?: number }>({});

  const activity = meetingActivity(s.stopping, s.meetingActive, s.meeting !== null);
  const visual: VisualState = visualState(s.state, s.locked, activity, s.stopFailed);
  const dot = showsMeetingDot(visual, activity);
  const muted = shownMuted(s);
  const controlsOpen = visual === 'locked' || hovered || (visual === 'meeting' && tapOpen);
  const visualRef = useRef(visual);
  visualRef.current = visual;

  const clearTimer = (name: keyof typeof timers.current) => {
    const id = timers.current[name];
    if (id !== undefined) window.clearTimeout(id);
    timers.current[name] = undefined;
  };

  const markControlsOpened = () => {
    openedAt.current = performance.now();
  };

  // Start: theme, language, font, and the state the back end may already rest in.
  useEffect(() => {
    applyStoredTheme();
    setDark(isDark());
    unwrap(commands.getAppSettings())
      .then((settings) => {
        applyTheme(settings?.theme);
        setDark(isDark());
      })
      .catch(() => undefined);
    void document.fonts?.load('500 1em "Geist Variable"').catch(() => undefined);
    commands.kvislPilleTilstand()
      .then((state) => {
        if (typeof state === 'string' && RESTING.has(state)) dispatch({ type: 'show', state });
      })
      .catch(() => undefined);
    commands.kvislMoteStatus()
      .then((status) => {
        if (status && typeof status === 'object') {
          dispatch({ type: 'meeting-status', status });
          dispatch({ type: 'meeting-active', active: true });
        }
      })
      .catch(() => undefined);
  }, []);

  const readSettings = useCallback((withPosition: boolean) => {
    unwrap(commands.getAppSettings())
      .then((settings) => {
        syncLanguage(settings);
        if (withPosition) dispatch({ type: 'position', position: settings?.overlay_position });
      })
      .catch(() => undefined);
  }, []);

  // Events.
  useEffect(() => {
    const reGlass = () => dispatch({ type: 'glass', glass: readGlass() });
    const onStorage = (e: StorageEvent) => {
      if (e.key === null || e.key === GLASS_KEY) reGlass();
    };
    window.addEventListener('storage', onStorage);
    const offs = [
      listen<string>('show-overlay', ({ payload }) => {
        const state = typeof payload === 'string' ? payload : String(payload ?? '');
        clearTimer('leave');
        readSettings(!RESTING.has(state));
        // A new show asks for a fresh report: the back end forgets the area on a state change.
        lastReport.current = null;
        dispatch({ type: 'show', state });
      }),
      listen('hide-overlay', () => {
        dispatch({ type: 'hide' });
        clearTimer('leave');
        timers.current.leave = window.setTimeout(() => {
          timers.current.leave = undefined;
          dispatch({ type: 'left' });
        }, LEAVE_MS);
      }),
      listen('recording-ready', () => dispatch({ type: 'recording-ready' })),
      listen('mic-level', ({ payload }) => dispatch({ type: 'mic-level', levels: payload })),
      listen<RecordingStateEvent>('recording-state-event', ({ payload }) => dispatch({ type: 'recording-state', phase: payload?.phase })),
      listen('stream-text-event', ({ payload }) => dispatch({ type: 'stream-text', text: payload })),
      listen<StreamPhaseEvent>('stream-phase-event', ({ payload }) =>
        dispatch({ type: 'stream-phase', phase: payload?.phase, kind: payload?.kind }),
      ),
      listen<{ event_type?: unknown }>('model-state-changed', ({ payload }) => {
        const kind = payload?.event_type;
        if (kind === 'loading_started') {
          dispatch({ type: 'model', event: 'started' });
          clearTimer('model');
          timers.current.model = window.setTimeout(() => dispatch({ type: 'model', event: 'long' }), 2000);
        } else if (kind === 'loading_completed' || kind === 'loading_failed') {
          clearTimer('model');
          dispatch({ type: 'model', event: 'done' });
        }
      }),
      listen('kvisl-pille-mote', ({ payload }) => dispatch({ type: 'meeting-active', active: payload === true })),
      listen('kvisl-mote-demp', ({ payload }) => dispatch({ type: 'muted', muted: payload === true })),
      listen('theme-changed', ({ payload }) => {
        applyTheme(payload);
        setDark(isDark());
      }),
      listen('kvisla-pill-glass', reGlass),
    ];
    return () => {
      window.removeEventListener('storage', onStorage);
      for (const off of offs) off();
      for (const id of Object.values(timers.current)) if (id !== undefined) window.clearTimeout(id);
    };
  }, [readSettings]);

  // The meeting status, while a meeting records.
  useEffect(() => {
    if (!s.meetingActive) return;
    let live = true;
    const poll = () => {
      commands.kvislMoteStatus()
        .then((status) => {
          if (live) dispatch({ type: 'meeting-status', status: status && typeof status === 'object' ? status : null });
        })
        .catch(() => undefined);
    };
    poll();
    const id = window.setInterval(poll, MEETING_POLL_MS);
    return () => {
      live = false;
      window.clearInterval(id);
    };
  }, [s.meetingActive]);

  // Elapsed seconds of the recording.
  const running = timerRuns(s);
  useEffect(() => {
    if (!running) return;
    const id = window.setInterval(() => dispatch({ type: 'tick' }), 1000);
    return () => window.clearInterval(id);
  }, [running]);

  // The dictation timeline learns when the pill was first drawn.
  useEffect(() => {
    if (s.showCount === 0) return;
    const id = requestAnimationFrame(() => quiet(commands.kvislOverlayShown()));
    return () => cancelAnimationFrame(id);
  }, [s.showCount]);

  // Enter: one frame collapsed, then the pill grows to its size.
  useEffect(() => {
    if (!s.visible) {
      setEntered(false);
      return;
    }
    const id = requestAnimationFrame(() => setEntered(true));
    return () => cancelAnimationFrame(id);
  }, [s.visible]);

  // Leaving the pill state closes hover-driven controls.
  useEffect(() => {
    if (!s.visible || s.leaving) {
      setHovered(false);
      setTapOpen(false);
      setTooltip(null);
    }
  }, [s.visible, s.leaving]);

  useEffect(() => {
    if (visual === 'locked') markControlsOpened();
  }, [visual]);

  // Per frame: the bars, and every third frame the clickable area.
  useEffect(() => {
    let frame = 0;
    let last = performance.now();
    let vis: Visualiser | null = null;
    let id = 0;
    // One report on its way at a time: two requests in flight can arrive in either order, and the
    // back end clips the window to the last area it got. A newer area waits for the answer.
    let sending = false;
    let waiting: [number, number, number, number, string] | null = null;
    const send = (x: number, y: number, w: number, h: number, key: string) => {
      sending = true;
      commands.kvislPilleFlate(x, y, w, h)
        .catch(() => {
          // A report that did not arrive goes again at the next frame.
          if (lastReport.current === key) lastReport.current = null;
        })
        .finally(() => {
          sending = false;
          const next = waiting;
          waiting = null;
          if (next) send(...next);
        });
    };
    const report = (x: number, y: number, w: number, h: number, key: string) => {
      if (lastReport.current === key) return;
      lastReport.current = key;
      if (sending) waiting = [x, y, w, h, key];
      else send(x, y, w, h, key);
    };
    const tick = (now: number) => {
      id = requestAnimationFrame(tick);
      const dt = now - last;
      last = now;
      const st = sRef.current;
      const v = visualRef.current;
      const bars = barsRef.current.filter((b): b is HTMLSpanElement => b !== null);
      if (st.visible && bars.length > 0 && (v === 'listening' || v === 'locked' || v === 'meeting' || v === 'stopping')) {
        if (!vis || vis.n !== bars.length) vis = createVisualiser(bars.length);
        const input =
          v === 'meeting' || v === 'stopping'
            ? meetingLevel(Math.max(Number(st.meeting?.mikrofon) || 0, Number(st.meeting?.system) || 0))
            : st.captureReady
              ? st.lastLevels
              : null;
        const values = step(vis, input, now, dt);
        bars.forEach((b, i) => {
          b.style.height = `${barHeight(values[i])}px`;
          if (bars.length === 13) b.style.opacity = String(0.45 + 0.55 * barBrightness(values[i]));
        });
      } else if (st.visible && bars.length > 0 && v === 'writing') {
        // Writing: a slow wave runs through the bars.
        bars.forEach((b, i) => {
          const value = 0.22 + 0.2 * (0.5 + 0.5 * Math.sin(now * 0.006 - i * 0.55));
          b.style.height = `${barHeight(value)}px`;
          b.style.opacity = '0.8';
        });
      }
      if (!st.visible || st.state === 'streaming') {
        report(0, 0, 0, 0, EMPTY_REPORT);
        return;
      }
      frame = (frame + 1) % 3;
      if (frame !== 0) return;
      const area = union([pillRef.current, tooltipRef.current]);
      if (!area) return;
      const key = [area.left, area.top, area.right, area.bottom].map(Math.round).join(',');
      report(area.left, area.top, area.right - area.left, area.bottom - area.top, key);
    };
    id = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(id);
  }, []);

  // Notices hug their text: its width on one line, also while it wraps in a narrow window.
  useEffect(() => {
    if (!isNotice(visual)) return;
    const el = noticeRef.current;
    if (!el) return;
    el.classList.add('pill-notice-natural');
    setNoticeWidth(Math.ceil(el.scrollWidth));
    el.classList.remove('pill-notice-natural');
  }, [visual, t]);

  const guardPassed = () => performance.now() - openedAt.current >= CONTROL_GUARD_MS;

  const onEnter = () => {
    if (!controlsOpen) markControlsOpened();
    setHovered(true);
  };
  const onLeave = () => setHovered(false);

  const openTooltip = (which: 'mute' | 'stop') => {
    clearTimer('tooltip');
    setTooltip({ which, fading: false });
  };
  const closeTooltip = () => {
    setTooltip((tip) => (tip ? { ...tip, fading: true } : tip));
    clearTimer('tooltip');
    timers.current.tooltip = window.setTimeout(() => setTooltip(null), TOOLTIP_FADE_MS);
  };

  const onMute = () => {
    if (!guardPassed()) return;
    const next = !muted;
    dispatch({ type: 'mute-pending', value: next });
    commands.kvislMoteDemp(next)
      .then((answer) => dispatch({ type: 'mute-pending', value: answer === true }))
      .catch(() => dispatch({ type: 'mute-pending', value: null }));
  };

  const onStop = () => {
    if (!guardPassed()) return;
    dispatch({ type: 'stop-start' });
    unwrap(commands.kvislMoteStop()).catch(() => {
      dispatch({ type: 'stop-failed', failed: true });
      clearTimer('stopFailed');
      timers.current.stopFailed = window.setTimeout(() => dispatch({ type: 'stop-failed', failed: false }), STOP_FAILED_MS);
      quiet(commands.kvislMoteVis());
    });
  };

  // The meeting pill's open area: a first click opens the controls (for touch, where nothing
  // hovers), a later one shows the meeting.
  const onMeetingArea = () => {
    if (!controlsOpen) {
      markControlsOpened();
      setTapOpen(true);
      clearTimer('tap');
      timers.current.tap = window.setTimeout(() => setTapOpen(false), TAP_OPEN_MS);
      return;
    }
    quiet(commands.kvislMoteVis());
  };

  const glass = glassColours(s.glass as Glass, dark);
  const top = s.position === 'top';

  if (!s.visible) return <div className="pill-window" data-visual="hidden" />;

  if (s.state === 'streaming') {
    return (
      <div className="pill-window" data-visual="streaming">
        <StreamCard key={s.card} s={s} glass={glass} top={top} onCancel={() => quiet(commands.cancelOperation())} />
      </div>
    );
  }

  const seconds = Number(s.meeting?.sekunder) || 0;
  const fitted = fitWidth(
    pillWidth(visual, { hovered: controlsOpen, meetingDot: dot, muted, seconds, measured: noticeWidth }) + (dot && isNotice(visual) ? DOT_PART : 0),
    windowWidth,
  );
  const wraps = fitted.wraps && isNotice(visual);
  const collapsed = !entered || s.leaving;
  const parts = pillParts(visual, { hovered: controlsOpen, meetingDot: dot, muted, seconds });

  const pillStyle: CSSProperties = {
    width: collapsed ? COLLAPSED.width : fitted.width,
    height: collapsed ? COLLAPSED.height : wraps ? undefined : PILL_HEIGHT,
    background: glass.background,
    boxShadow: `inset 0 0 0 1px ${glass.edge}`,
    opacity: s.leaving ? 0 : 1,
  };

  barsRef.current = [];
  let buttonIndex = 0;
  const button = (key: string) => {
    const index = buttonIndex++;
    if (visual === 'listening' || visual === 'locked') {
      return index === 0 ? (
        <button key={key} className="pill-btn" aria-label={t('kvisl_overlay.cancel')} onClick={() => quiet(commands.cancelOperation())}>
          <CrossIcon />
        </button>
      ) : (
        <button key={key} className="pill-btn pill-btn-accent" aria-label={t('kvisl_overlay.insert')} onClick={() => quiet(commands.kvislOverlayStop())}>
          <CheckIcon />
        </button>
      );
    }
    if (visual === 'writing') {
      return (
        <button key={key} className="pill-btn" aria-label={t('kvisl_overlay.cancel')} onClick={() => quiet(commands.cancelOperation())}>
          <CrossIcon />
        </button>
      );
    }
    if (visual === 'stopping') {
      return (
        <span key={key} className="pill-btn pill-spinner" aria-hidden>
          <Spinner />
        </span>
      );
    }
    if (index === 0) {
      const label = muted ? t('kvisl_moter.pille.unmute') : t('kvisl_moter.pille.mute');
      return (
        <button
          key={key}
          className={muted ? 'pill-btn pill-btn-muted' : 'pill-btn'}
          aria-label={label}
          aria-pressed={muted}
          data-control="mute"
          onClick={(e) => {
            e.stopPropagation();
            onMute();
          }}
          onMouseEnter={() => openTooltip('mute')}
          onMouseLeave={closeTooltip}
        >
          {muted ? <MicOffIcon /> : <MicIcon />}
        </button>
      );
    }
    return (
      <button
        key={key}
        className="pill-btn pill-btn-stop"
        aria-label={t('kvisl_moter.pille.stop')}
        data-control="stop"
        onClick={(e) => {
          e.stopPropagation();
          onStop();
        }}
        onMouseEnter={() => openTooltip('stop')}
        onMouseLeave={closeTooltip}
      >
        <Suspense fallback={<span className="pill-square" />}>
          <SquareIcon size={9} fill="currentColor" strokeWidth={0} />
        </Suspense>
      </button>
    );
  };

  const drawPart = ([kind, w]: [Part, number], i: number) => {
    switch (kind) {
      case 'space':
        return <span key={i} className="pill-space" style={{ width: w }} />;
      case 'dot':
        return (
          <span key={i} className="pill-dot-part" style={{ width: w }}>
            <span className="pill-dot" />
          </span>
        );
      case 'timer':
        return (
          <span key={i} className="pill-timer" style={{ width: w }}>
            {formatTimer(seconds)}
          </span>
        );
      case 'wave13':
      case 'wave9': {
        const n = kind === 'wave13' ? 13 : 9;
        return (
          <span key={i} className="pill-wave" style={{ width: w }} aria-hidden>
            {Array.from({ length: n }, (_, b) => (
              <span
                key={b}
                className="pill-bar"
                ref={(el) => {
                  barsRef.current[b] = el;
                }}
              />
            ))}
          </span>
        );
      }
      case 'button':
        return button(`b${i}`);
    }
  };

  const notice = isNotice(visual);
  const onPillClick = () => {
    if (visual === 'saved' || visual === 'notsaved') quiet(commands.kvislMoteVis());
    else if (visual === 'meeting') onMeetingArea();
  };

  return (
    <div className={top ? 'pill-window pill-top' : 'pill-window'} data-visual={visual}>
      {tooltip && (visual === 'meeting' || visual === 'stopping') && (
        <div ref={tooltipRef} className={tooltip.fading ? 'pill-tooltip pill-tooltip-fading' : 'pill-tooltip'} role="tooltip">
          {tooltip.which === 'mute' ? (
            <>
              {muted ? t('kvisl_moter.pille.unmute') : t('kvisl_moter.pille.mute')}
              <kbd>{MUTE_KEYS}</kbd>
            </>
          ) : (
            t('kvisl_moter.pille.stop')
          )}
        </div>
      )}
      <div
        ref={pillRef}
        className={wraps && !collapsed ? 'pill pill-wrapped' : 'pill'}
        role="status"
        aria-label={t(labelKey[visual])}
        data-collapsed={collapsed ? 'true' : 'false'}
        style={pillStyle}
        onMouseEnter={onEnter}
        onMouseLeave={onLeave}
        onClick={onPillClick}
      >
        {dot && notice && (
          <span className="pill-dot-part" style={{ width: DOT_PART }}>
            <span className="pill-dot" />
          </span>
        )}
        {notice ? (
          <span ref={noticeRef} className="pill-notice">
            {(visual === 'copied' || visual === 'saved') && <CheckIcon />}
            <span>{t(labelKey[visual])}</span>
          </span>
        ) : (
          parts.map(drawPart)
        )}
        {visual === 'meeting' && <span className="pill-sr">{t('kvisl_moter.pille.open')}</span>}
      </div>
    </div>
  );
}
