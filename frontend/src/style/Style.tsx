// The style page: how much a dictation is cleaned, its tone, the bokmål forms, the style per kind
// of application, and the local polish model.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { AppWindow, FileText, Mail, MessageCircle, SquareTerminal, Users, type LucideIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { listen } from '../theme/ipc';
import { failureText } from '../theme/tolerant';
import { notifyError } from '../lib/notify';
import { useKvislSettings } from '../stores/kvislSettingsStore';
import {
  appKinds,
  arrowStep,
  forms,
  gigabytes,
  levels,
  percentText,
  perCategoryPatch,
  progressFor,
  rowFor,
  styleChoices,
  styles,
  type StyleKind,
  type Chain,
  type Form,
  type Level,
  type ProgressPayload,
  type Style as TextStyle,
} from './style';
import type { FinpussStatus } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';
import { Switch } from '../lib/Switch';
import './style.css';


type RowName = 'cleaning' | 'style' | 'form';
type Pending = { level?: Level; style?: TextStyle; form?: Form };

const POLL_MS = 1_500;

const kindIcons: Record<StyleKind, LucideIcon> = {
  ki_og_terminal: SquareTerminal,
  epost: Mail,
  meldinger: MessageCircle,
  jobbchat: Users,
  dokument: FileText,
  annet: AppWindow,
};

function KindIcon({ kind }: { kind: StyleKind }) {
  const Icon = kindIcons[kind];
  return <Icon className="s-kind-icon" aria-hidden="true" strokeWidth={1.6} />;
}

// A radio group whose arrow keys move and choose, wrapping around.
function ChoiceRow<T extends string>({
  label,
  name,
  options,
  value,
  labelOf,
  dimmed,
  onChoose,
}: {
  label: string;
  name: string;
  options: readonly T[];
  value: T | null;
  labelOf: (v: T) => string;
  dimmed?: boolean;
  onChoose: (v: T) => void;
}) {
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const onKey = (e: KeyboardEvent) => {
    const next = arrowStep(options, value, e.key);
    if (next === null) return;
    e.preventDefault();
    onChoose(next);
    buttons.current[options.indexOf(next)]?.focus();
  };
  const focusable = value !== null && options.includes(value) ? value : options[0];
  return (
    <div className={'s-choice' + (dimmed ? ' s-choice-dimmed' : '')} data-testid={`choice-${name}`}>
      <div className="s-choice-label" id={`s-${name}`}>
        {label}
      </div>
      <div className="s-segments" role="radiogroup" aria-labelledby={`s-${name}`} onKeyDown={onKey}>
        {options.map((o, i) => (
          <button
            key={o}
            ref={(b) => {
              buttons.current[i] = b;
            }}
            type="button"
            role="radio"
            aria-checked={value === o}
            tabIndex={o === focusable ? 0 : -1}
            data-value={o}
            className={'s-segment' + (value === o ? ' s-segment-on' : '')}
            onClick={() => onChoose(o)}
          >
            {labelOf(o)}
          </button>
        ))}
      </div>
    </div>
  );
}

export default function StylePage() {
  const { t, i18n } = useTranslation();
  const { settings, patch } = useKvislSettings();
  const [pending, setPending] = useState<Pending>({});
  const [lastRow, setLastRow] = useState<RowName>('cleaning');
  const [openKind, setOpenKind] = useState<StyleKind | null>(null);
  const [status, setStatus] = useState<FinpussStatus | null>(null);
  const [statusFailed, setStatusFailed] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [localDownload, setLocalDownload] = useState(false);
  const example = useRef<HTMLDivElement | null>(null);
  const polishCard = useRef<HTMLDivElement | null>(null);
  const chainRef = useRef<Chain | null>(null);
  const cancelled = useRef(false);
  const alive = useRef(true);
  const scrolledToPolish = useRef(false);

  // Until the block is read the page shows the defaults.
  const text = settings?.text ?? null;
  const perCategory = text?.per_category ?? null;
  const level = pending.level ?? text?.default_level ?? 'l3';
  const style = pending.style ?? text?.default_style ?? 'noytral';
  const form = pending.form ?? text?.bokmalsform ?? 'moderat';
  const styleDisabled = level === 'l1' || level === 'l2';

  const refresh = useCallback(async () => {
    try {
      const next = await commands.kvislFinpussStatus();
      if (!alive.current) return;
      chainRef.current = next.chain ?? null;
      setStatus(next);
      setStatusFailed(false);
      if (!next.downloading) setProgress((p) => (p === null ? p : null));
    } catch {
      if (alive.current) setStatusFailed(true);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void refresh();
    const off = listen<ProgressPayload>('kvisl-finpuss-download-progress', (e) => {
      const share = progressFor(e.payload, chainRef.current);
      if (share === null) return;
      setProgress(share);
      setStatus((s) => (s ? { ...s, downloading: true } : s));
      if (Number(e.payload.downloaded) >= Number(e.payload.total)) void refresh();
    });
    return () => {
      alive.current = false;
      off();
    };
  }, [refresh]);

  const downloading = localDownload || status?.downloading === true;
  useEffect(() => {
    if (!downloading) return;
    const timer = setInterval(() => void refresh(), POLL_MS);
    return () => clearInterval(timer);
  }, [downloading, refresh]);

  // "#/stil/finpuss" opens the page at the polish card.
  useEffect(() => {
    if (scrolledToPolish.current || !status || !/^#\/?stil\/finpuss/.test(location.hash)) return;
    scrolledToPolish.current = true;
    polishCard.current?.scrollIntoView({ block: 'start' });
  }, [status]);

  const chooseLevel = async (value: Level) => {
    setLastRow('cleaning');
    setPending((p) => ({ ...p, level: value }));
    await patch({ text: { default_level: value } });
    setPending((p) => ({ ...p, level: undefined }));
  };

  const chooseForm = async (value: Form) => {
    setLastRow('form');
    setPending((p) => ({ ...p, form: value }));
    await patch({ text: { bokmalsform: value } });
    setPending((p) => ({ ...p, form: undefined }));
  };

  const chooseStyle = async (value: TextStyle) => {
    setLastRow('style');
    if (styleDisabled) {
      setPending((p) => ({ ...p, style: value, level: 'l3' }));
      requestAnimationFrame(() => example.current?.scrollIntoView({ block: 'nearest' }));
      await patch({ text: { default_style: value, default_level: 'l3' } });
      setPending((p) => ({ ...p, style: undefined, level: undefined }));
    } else {
      setPending((p) => ({ ...p, style: value }));
      await patch({ text: { default_style: value } });
      setPending((p) => ({ ...p, style: undefined }));
    }
  };

  const chooseAppStyle = async (kind: StyleKind, value: string) => {
    const chosen = styleChoices(kind).find((c): c is TextStyle => c !== 'default' && c === value) ?? null;
    await patch({ text: { per_category: perCategoryPatch(perCategory, kind, chosen) } });
  };

  const download = async () => {
    cancelled.current = false;
    setLocalDownload(true);
    setProgress(0);
    void refresh();
    try {
      await unwrap(commands.kvislFinpussDownload());
    } catch (failure) {
      if (!cancelled.current && !/already downloading/i.test(failureText(failure)))
        notifyError('kvisl_settings.stil.finpussDownloadFailed');
    } finally {
      if (alive.current) {
        setLocalDownload(false);
        setProgress(null);
        void refresh();
      }
    }
  };

  const cancel = async () => {
    cancelled.current = true;
    try {
      await commands.kvislFinpussCancelDownload();
    } finally {
      void refresh();
    }
  };

  const setChain = async (chain: Chain) => {
    await patch({ polish: { chain } });
    await refresh();
  };

  const setPolish = async (enabled: boolean) => {
    await patch({ polish: { enabled } });
    await refresh();
  };

  const shown: RowName = lastRow === 'style' && styleDisabled ? 'cleaning' : lastRow;
  const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
  const exampleSaid =
    shown === 'cleaning' ? t('kvisl_settings.stil.levelSaid') : shown === 'style' ? t('kvisl_settings.stil.styleSaid') : t('kvisl_settings.stil.formSaid');
  const exampleWrites =
    shown === 'cleaning'
      ? t(`kvisl_settings.stil.level${level === 'l1' ? 'L1' : level === 'l2' ? 'L2' : 'L3'}`)
      : shown === 'style'
        ? t(`kvisl_settings.stil.style${capital(style === 'helt_uformell' ? 'uformell' : style)}`)
        : t(form === 'som_du_snakker' ? 'kvisl_settings.stil.formSnakker' : 'kvisl_settings.stil.formModerat');

  const share = progress ?? (status && status.model_bytes > 0 ? status.downloaded_bytes / status.model_bytes : 0);
  const available = !!status?.model_downloaded && !!status?.server_available;
  const polishOn = (typeof status?.enabled === 'boolean' ? status.enabled : settings?.polish.enabled === true) && available;
  const language = i18n.language || 'nb';

  return (
    <section className="m-page s-page" data-page="stil">
      <h1 className="m-page-title">{t('kvisl_common.nav.stil')}</h1>
      <p className="s-lead">{t('kvisl_settings.stil.lead')}</p>

      <div className="s-card s-choices">
        <ChoiceRow
          label={t('kvisl_settings.stil.rydding')}
          name="rydding"
          options={levels}
          value={levels.includes(level) ? level : null}
          labelOf={(l) => t(`kvisl_settings.stil.${l}`)}
          onChoose={(v) => void chooseLevel(v)}
        />
        <ChoiceRow
          label={t('kvisl_settings.stil.stil')}
          name="stil"
          options={styles}
          value={styles.includes(style) ? style : null}
          labelOf={(s) => t(`kvisl_common.styles.${s}`)}
          dimmed={styleDisabled}
          onChoose={(v) => void chooseStyle(v)}
        />
        {styleDisabled && <p className="s-note">{t('kvisl_settings.stil.styleNeedsL3')}</p>}
        <ChoiceRow
          label={t('kvisl_settings.stil.skriftform')}
          name="skriftform"
          options={forms}
          value={forms.includes(form) ? form : null}
          labelOf={(f) => t(f === 'moderat' ? 'kvisl_settings.stil.moderat' : 'kvisl_settings.stil.somDuSnakker')}
          onChoose={(v) => void chooseForm(v)}
        />

        <div className="s-example" ref={example} data-testid="example" data-shown={shown}>
          <div className="s-example-col">
            <div className="s-example-label">{t('kvisl_settings.stil.said')}</div>
            <div className="s-example-said">{exampleSaid}</div>
          </div>
          <div className="s-example-arrow" aria-hidden="true">
            →
          </div>
          <div className="s-example-col">
            <div className="s-example-label">{t('kvisl_settings.stil.writes')}</div>
            <div className="s-example-writes">{exampleWrites}</div>
          </div>
        </div>
        <div className="s-chips">
          <span className={'s-chip' + (shown === 'cleaning' ? ' s-chip-on' : '')}>
            {t(`kvisl_settings.stil.${levels.includes(level) ? level : 'l3'}`)}
          </span>
          <span className={'s-chip' + (shown === 'style' ? ' s-chip-on' : '') + (styleDisabled ? ' s-chip-dimmed' : '')}>
            {t(`kvisl_common.styles.${style}`)}
          </span>
          <span className={'s-chip' + (shown === 'form' ? ' s-chip-on' : '')}>
            {t(form === 'moderat' ? 'kvisl_settings.stil.moderat' : 'kvisl_settings.stil.somDuSnakker')}
          </span>
        </div>
      </div>

      <div className="s-card" data-testid="per-app">
        <h2 className="s-card-title">{t('kvisl_settings.stil.perApp')}</h2>
        <p className="s-card-sub">{t('kvisl_settings.stil.perAppSub')}</p>
        <ul className="s-apps">
          {appKinds.map((kind) => {
            const rowStyle = rowFor(perCategory, kind).style ?? null;
            const kindName = t(`kvisl_common.kinds.${kind}`);
            const expanded = openKind === kind;
            return (
              <li key={kind} className={'s-app' + (expanded ? ' s-app-open' : '')} data-kind={kind}>
                <button type="button" className="s-app-head" aria-expanded={expanded} onClick={() => setOpenKind(expanded ? null : kind)}>
                  <KindIcon kind={kind} />
                  <span className="s-app-text">
                    <span className="s-app-name">{kindName}</span>
                    <span className="s-app-desc">{t(`kvisl_settings.stil.apps.${kind}`)}</span>
                  </span>
                  <span className={'s-app-chip' + (rowStyle ? '' : ' s-app-chip-default')}>
                    {t(`kvisl_common.styles.${rowStyle ?? 'default'}`)}
                  </span>
                </button>
                {expanded && (
                  <label className="s-app-select">
                    <span>{t('kvisl_settings.stil.styleFor', { kind: kindName })}</span>
                    <select
                      className="s-select"
                      value={rowStyle && styleChoices(kind).includes(rowStyle) ? rowStyle : 'default'}
                      onChange={(e) => void chooseAppStyle(kind, e.target.value)}
                    >
                      {styleChoices(kind).map((c) => (
                        <option key={c} value={c}>
                          {t(`kvisl_common.styles.${c}`)}
                        </option>
                      ))}
                    </select>
                  </label>
                )}
              </li>
            );
          })}
        </ul>
      </div>

      {status && !statusFailed && (
        <div className="s-card s-polish" id="finpuss" ref={polishCard} data-testid="polish">
          <div className="s-polish-head">
            <div>
              <h2 className="s-card-title">{t('kvisl_settings.stil.finpuss')}</h2>
              <p className="s-card-sub">
                {t(status.chain === 'helhet' ? 'kvisl_settings.stil.finpussHelpHelhet' : 'kvisl_settings.stil.finpussHelp')}
              </p>
            </div>
            <Switch testId="polish-switch" label={t('kvisl_settings.stil.finpuss')} checked={polishOn} disabled={!available} onChange={(on) => void setPolish(on)} />
          </div>
          <div className="s-polish-row">
            {status.chain && (
              <label className="s-polish-chain">
                <span>{t('kvisl_settings.stil.finpussChain')}</span>
                <select className="s-select" value={status.chain} data-testid="polish-chain" onChange={(e) => void setChain(e.target.value as Chain)}>
                  <option value="helhet">{t('kvisl_settings.stil.finpussHelhet')}</option>
                  <option value="stykkevis">{t('kvisl_settings.stil.finpussStykkevis')}</option>
                </select>
              </label>
            )}
            {downloading ? (
              <span className="s-chip s-chip-on" data-testid="polish-chip">
                {t('kvisl_settings.stil.finpussDownloadingPct', { pct: percentText(share, language) })}
              </span>
            ) : !status.model_downloaded ? (
              <span className="s-chip" data-testid="polish-chip">
                {t('kvisl_settings.stil.finpussMissing')}
              </span>
            ) : !status.server_available ? (
              <span className="s-chip" data-testid="polish-chip">
                {t('kvisl_settings.stil.finpussUnavailable')}
              </span>
            ) : null}
          </div>
          {downloading ? (
            <div className="s-progress-row">
              <div className="s-progress" data-testid="polish-progress">
                <div className="s-progress-fill" style={{ width: `${Math.max(2, Math.min(100, share * 100))}%` }} />
              </div>
              <button type="button" className="s-button" onClick={() => void cancel()}>
                {t('kvisl_common.cancel')}
              </button>
            </div>
          ) : (
            !status.model_downloaded && (
              <button type="button" className="s-button s-button-accent s-download" data-testid="polish-download" onClick={() => void download()}>
                {t('kvisl_settings.stil.finpussDownload', { size: gigabytes(status.model_bytes) })}
              </button>
            )
          )}
        </div>
      )}
    </section>
  );
}
