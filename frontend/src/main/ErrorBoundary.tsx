import { Component, type ReactNode } from 'react';
import { i18n } from '../theme/i18n';

// A page that throws while rendering shows the crash card; the sidebar stays usable.
export class PageErrorBoundary extends Component<{ route: string; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error('Error rendering', this.props.route, error);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="m-crash" role="alert">
        <p className="m-crash-title">{i18n.t('kvisl_common.crash.title')}</p>
        <button type="button" className="m-button" onClick={() => location.reload()}>
          {i18n.t('kvisl_common.crash.reload')}
        </button>
      </div>
    );
  }
}
