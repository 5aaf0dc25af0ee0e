// Notifications raised by the stores and the shell: a translation key, optional values, and an id
// so that a repeat replaces the earlier one.
import { toast } from 'sonner';
import { i18n } from '../theme/i18n';

export interface NotifyOptions {
  id?: string;
  values?: Record<string, unknown>;
  description?: string;
  action?: { label: string; onClick: () => void };
  duration?: number;
}

function text(key: string, values?: Record<string, unknown>): string {
  return i18n.t(key, { app: i18n.t('app'), ...values }) as string;
}

function options(opts: NotifyOptions) {
  return {
    id: opts.id,
    description: opts.description,
    action: opts.action,
    duration: opts.duration,
  };
}

export function notifyError(key: string, opts: NotifyOptions = {}): void {
  toast.error(text(key, opts.values), options(opts));
}

export function notifySuccess(key: string, opts: NotifyOptions = {}): void {
  toast.success(text(key, opts.values), options(opts));
}

export function notifyInfo(key: string, opts: NotifyOptions = {}): void {
  toast.info(text(key, opts.values), options(opts));
}

export function notifyPlain(key: string, opts: NotifyOptions = {}): void {
  toast(text(key, opts.values), options(opts));
}

// A notification that stays until it is dismissed with the id this answers.
export function notifyLoading(key: string, opts: NotifyOptions = {}): string | number {
  return toast.loading(text(key, opts.values), options(opts));
}

export function dismissNotification(id: string | number): void {
  toast.dismiss(id);
}
