// Notifications raised by the services and screens. The shell mounts the notification area;
// everything here only queues texts into it.
import { toast } from 'sonner';

export interface NotifyOptions {
  id?: string;
  description?: string;
  duration?: number;
  action?: { label: string; onClick: () => void };
}

export const notify = {
  error: (title: string, o: NotifyOptions = {}) => toast.error(title, o),
  success: (title: string, o: NotifyOptions = {}) => toast.success(title, o),
  info: (title: string, o: NotifyOptions = {}) => toast.info(title, o),
  plain: (title: string, o: NotifyOptions = {}) => toast(title, o),
  dismiss: (id: string) => toast.dismiss(id),
};
