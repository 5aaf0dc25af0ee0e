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

export function framework<N extends FrameworkCall>(name: N, args: FrameworkCalls[N][0]): Promise<FrameworkCalls[N][1]> {
  return invoke<FrameworkCalls[N][1]>(name, args);
}
