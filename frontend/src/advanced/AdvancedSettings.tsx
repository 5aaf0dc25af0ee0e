// The advanced page of debug mode: a section list, the current section's content, the footer, a
// drop zone for audio files over the whole page, and the what's-new dialog.
import { useCallback, useContext, useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { Boxes, Bug, History, Info, Settings, Wrench, type LucideIcon } from 'lucide-react';
import { listen } from '../theme/ipc';
import { languageDirection } from '../theme/i18n';
import { notifyError, notifyInfo } from '../lib/notify';
import { pagePlatform } from '../lib/platform';
import { useModelStore } from '../stores/modelStore';
import { useSettingsStore } from '../stores/settingsStore';
import { Footer } from './Footer';
import { HistorySection } from './History';
import { importFiles } from './history';
import { ModelsSection } from './Models';
import { newestNote, noteToShow } from './rules';
import { AboutSection, AdvancedSection, DebugSection, GeneralSection } from './sections';
import { DebugToolsContext, type DebugTools } from './debugTools';
import { appVersion } from './version';
import { releaseNotes, WhatsNewDialog } from './WhatsNew';
import './advanced.css';

export type SectionId = 'general' | 'history' | 'models' | 'advanced' | 'debug' | 'about';
const sectionIcons: Record<SectionId, LucideIcon> = { general: Settings, history: History, models: Boxes, advanced: Wrench, debug: Bug, about: Info };


// Kept for the page load: the section shown last, and the notes dismissed.
let keptSection: SectionId = 'general';
const dismissed = new Set<string>();

export interface AdvancedSettingsProps {
  dir?: 'ltr' | 'rtl';
  section?: SectionId;
  onSection?: (s: SectionId) => void;
  scrollContainer?: RefObject<HTMLElement | null>;
  tools?: DebugTools;
  onOpenHistory?: () => void;
}

function useWhatsNew() {
  const loaded = useSettingsStore((s) => s.settings !== null);
  const show = useSettingsStore((s) => s.settings?.show_whats_new_on_update !== false);
  const lastSeen = useSettingsStore((s) => s.settings?.whats_new_last_seen_version);
  const [note, setNote] = useState<{ version: string; preview: boolean } | null>(null);

  useEffect(() => {
    if (!loaded || !show) {
      setNote((n) => (n && !n.preview ? null : n));
      return;
    }
    let alive = true;
    appVersion().then(
      (running) => {
        if (!alive) return;
        const version = noteToShow(Object.keys(releaseNotes), running, lastSeen);
        if (version && !dismissed.has(version)) setNote({ version, preview: false });
        else setNote((n) => (n && !n.preview ? null : n));
      },
      (error) => console.error('Failed to load release notes:', error),
    );
    return () => {
      alive = false;
    };
    // The check runs again when the setting or the last seen version changes.
  }, [loaded, show, lastSeen]);

  const preview = useCallback(() => {
    try {
      const version = newestNote(Object.keys(releaseNotes));
      if (!version) notifyInfo('settings.debug.whatsNewPreview.noNotes');
      else setNote({ version, preview: true });
    } catch (error) {
      console.error('Failed to preview release notes:', error);
      notifyError('settings.debug.whatsNewPreview.error');
    }
  }, []);

  const dismiss = useCallback(() => {
    setNote((n) => {
      if (n && !n.preview) {
        dismissed.add(n.version);
        void useSettingsStore.getState().updateSetting('whats_new_last_seen_version', n.version);
      }
      return null;
    });
  }, []);
  return { note, preview, dismiss };
}

function DropZone({ onImported }: { onImported: () => void }) {
  const { t } = useTranslation();
  const [over, setOver] = useState(false);
  useEffect(
    () =>
      listen<{ type?: string; paths?: string[] }>('kvisla://drag-drop', (e) => {
        const paths = Array.isArray(e.payload?.paths) ? e.payload.paths.filter((p) => typeof p === 'string') : [];
        switch (e.payload?.type) {
          case 'enter':
            if (paths.length > 0) setOver(true);
            break;
          case 'leave':
            setOver(false);
            break;
          case 'drop':
            setOver(false);
            if (paths.length > 0) void importFiles(paths).then((n) => n > 0 && onImported());
            break;
        }
      }),
    [onImported],
  );
  if (!over) return null;
  return (
    <div className="adv-drop" data-drop-overlay="">
      <div className="adv-drop-card">
        <div className="adv-drop-title">{t('settings.history.dropTitle')}</div>
        <div className="adv-muted">{t('settings.history.dropDescription')}</div>
      </div>
    </div>
  );
}

export function AdvancedSettings(props: AdvancedSettingsProps) {
  const { t, i18n } = useTranslation();
  const platform = pagePlatform();
  const debugMode = useSettingsStore((s) => s.settings?.debug_mode === true);
  const contextTools = useContext(DebugToolsContext);
  const tools = props.tools ?? contextTools;
  const [ownSection, setOwnSection] = useState<SectionId>(keptSection);
  const section = props.section ?? ownSection;
  const content = useRef<HTMLDivElement>(null);
  const scroller = props.scrollContainer ?? content;
  const setSection = useCallback(
    (s: SectionId) => {
      keptSection = s;
      if (props.onSection) props.onSection(s);
      else setOwnSection(s);
    },
    [props.onSection],
  );
  useEffect(() => {
    scroller.current?.scrollTo?.({ top: 0 });
  }, [section, scroller]);
  useEffect(() => {
    void useModelStore.getState().initialize();
  }, []);
  const openHistory = useCallback(() => (props.onOpenHistory ? props.onOpenHistory() : setSection('history')), [props.onOpenHistory, setSection]);
  const whatsNew = useWhatsNew();

  const ids: SectionId[] = ['general', 'history', 'models', 'advanced', ...(debugMode ? (['debug'] as const) : []), 'about'];
  let body: ReactNode;
  switch (section) {
    case 'history':
      body = <HistorySection />;
      break;
    case 'models':
      body = <ModelsSection onChangeLanguages={() => setSection('general')} />;
      break;
    case 'advanced':
      body = <AdvancedSection platform={platform} />;
      break;
    case 'debug':
      body = <DebugSection platform={platform} tools={tools} onPreviewNotes={whatsNew.preview} />;
      break;
    case 'about':
      body = <AboutSection />;
      break;
    default:
      body = <GeneralSection platform={platform} />;
  }
  return (
    <div className="adv" dir={props.dir ?? languageDirection(i18n.language)} data-section={section}>
      <nav className="adv-nav" aria-label={t('settings.title')}>
        <div className="adv-wordmark">Kvisla</div>
        {ids.map((id) => {
          const Icon = sectionIcons[id];
          return (
          <button
            key={id}
            type="button"
            title={t(`sidebar.${id}`)}
            className={'adv-nav-item' + (id === section ? ' adv-nav-on' : '')}
            aria-current={id === section ? 'page' : undefined}
            data-section-button={id}
            onClick={() => setSection(id)}
          >
            <Icon className="adv-nav-icon" size={16} aria-hidden="true" />
            <span className="adv-nav-label">{t(`sidebar.${id}`)}</span>
          </button>
          );
        })}
      </nav>
      <div className="adv-main">
        <div className="adv-content" ref={content}>
          {/* The page's name for those who move by headings: the sections' titles sit below it. */}
          <h1 className="adv-page-title">{t('kvisl_common.nav.avansert')}: {t(`sidebar.${section}`)}</h1>
          {body}
        </div>
        <Footer onOpenHistory={openHistory} />
      </div>
      <DropZone onImported={openHistory} />
      {whatsNew.note ? (
        <WhatsNewDialog version={whatsNew.note.version} text={releaseNotes[whatsNew.note.version] ?? ''} onDismiss={whatsNew.dismiss} />
      ) : null}
    </div>
  );
}

export default AdvancedSettings;
