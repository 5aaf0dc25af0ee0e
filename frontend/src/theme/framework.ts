// The framework's own services, which the back end's command descriptions do not list (they have
// no generated binding): each name with the arguments and the answer its service has.
import { invoke } from './ipc';

export interface FileFilter {
  name: string;
  extensions: string[];
}

interface FrameworkCalls {
  'plugin:app|version': [Record<string, never>, string];
  'plugin:opener|open_url': [{ url: string }, unknown];
  'plugin:opener|open_path': [{ path: string }, unknown];
  'plugin:path|resolve_directory': [{ directory: number; path: string }, string];
  'plugin:dialog|open': [{ options: { multiple: boolean; directory: boolean; filters: FileFilter[] } }, string[] | string | null];
  dialog_save_file: [{ defaultPath: string; filters: FileFilter[] }, string | null];
  fs_write_chosen_file: [{ path: string; data: string }, void];
  clipboard_write_image: [{ png: string }, void];
}

export type FrameworkCall = keyof FrameworkCalls;

/**
 * Any of the services by its name, the arguments typed by that name alone: a name cast to
 * FrameworkCall reaches every command of the back end, as the untyped call does. Pages take
 * `services` below, each a service of its own. @bridgeOnly
 */
export function framework<N extends FrameworkCall>(name: N, args: FrameworkCalls[N][0]): Promise<FrameworkCalls[N][1]> {
  return invoke<FrameworkCalls[N][1]>(name, args);
}

type OpenOptions = FrameworkCalls['plugin:dialog|open'][0]['options'];

// The services one by one, the only names they go out under.
export const services = {
  appVersion: () => framework('plugin:app|version', {}),
  openUrl: (url: string) => framework('plugin:opener|open_url', { url }),
  openPath: (path: string) => framework('plugin:opener|open_path', { path }),
  resolveDirectory: (directory: number, path: string) => framework('plugin:path|resolve_directory', { directory, path }),
  openDialog: (options: OpenOptions) => framework('plugin:dialog|open', { options }),
  saveFileDialog: (defaultPath: string, filters: FileFilter[]) => framework('dialog_save_file', { defaultPath, filters }),
  writeChosenFile: (path: string, data: string) => framework('fs_write_chosen_file', { path, data }),
  writeClipboardImage: (png: string) => framework('clipboard_write_image', { png }),
};
