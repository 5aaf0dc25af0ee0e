// The what's-new dialog: a release note rendered from Markdown with a short list of elements, no
// raw HTML, links only to web and mail addresses and pictures only from the notes' own folder.
import { Component, useEffect, useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import Markdown, { type Components } from 'react-markdown';
import { services } from '../theme/framework';
import { noteImageAllowed, noteLinkAllowed } from './rules';

// Notes are Markdown files named by version; a file whose name is not a version is ignored.
const files = import.meta.glob<string>('../../release-notes/*.md', { query: '?raw', import: 'default', eager: true });

export const releaseNotes: Record<string, string> = Object.fromEntries(
  Object.entries(files)
    .map(([path, text]) => [path.split('/').pop()!.replace(/\.md$/, ''), text] as const)
    .filter(([version]) => /^\d+\.\d+\.\d+$/.test(version)),
);

const allowed = ['a', 'blockquote', 'br', 'code', 'em', 'h1', 'h2', 'h3', 'hr', 'img', 'li', 'ol', 'p', 'pre', 'strong', 'ul'];

const components: Components = {
  h1: ({ children }) => <h4 className="wn-heading">{children}</h4>,
  h2: ({ children }) => <h4 className="wn-heading">{children}</h4>,
  h3: ({ children }) => <h4 className="wn-heading">{children}</h4>,
  a: ({ href, children }) =>
    noteLinkAllowed(href) ? (
      <a
        href={href}
        onClick={(e) => {
          e.preventDefault();
          services.openUrl(href).catch((error) => console.error('Failed to open release note link:', error));
        }}
      >
        {children}
      </a>
    ) : (
      <>{children}</>
    ),
  img: ({ src, alt }) => (typeof src === 'string' && noteImageAllowed(src) ? <img src={src} alt={alt ?? ''} loading="lazy" /> : null),
  pre: ({ children }) => <pre className="wn-pre">{children}</pre>,
};

export function NoteBody({ text }: { text: string }) {
  return (
    <Markdown allowedElements={allowed} skipHtml unwrapDisallowed components={components}>
      {text}
    </Markdown>
  );
}

class RenderGuard extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    console.error('Error rendering', 'What\'s New', error);
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

const focusable = 'a[href], button:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function WhatsNewDialog({ version, text, onDismiss }: { version: string; text: string; onDismiss: () => void }) {
  const { t } = useTranslation();
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    dialog.current?.querySelector<HTMLElement>(focusable)?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onDismiss();
        return;
      }
      if (e.key !== 'Tab' || !dialog.current) return;
      const items = [...dialog.current.querySelectorAll<HTMLElement>(focusable)];
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      const inside = dialog.current.contains(document.activeElement);
      if (e.shiftKey && (document.activeElement === first || !inside)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (document.activeElement === last || !inside)) {
        e.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.body.style.overflow = overflow;
      before?.focus?.();
    };
  }, [onDismiss]);
  return (
    <RenderGuard>
      <div className="wn-backdrop" onClick={(e) => e.target === e.currentTarget && onDismiss()}>
        <div className="wn-dialog" role="dialog" aria-modal="true" aria-labelledby="wn-title" ref={dialog}>
          <div className="wn-head">
            <h2 id="wn-title">{t('whatsNew.title', { version })}</h2>
            <button type="button" className="adv-icon-button" aria-label={t('common.close')} onClick={onDismiss}>
              ×
            </button>
          </div>
          <div className="wn-body">
            <NoteBody text={text} />
          </div>
        </div>
      </div>
    </RenderGuard>
  );
}
