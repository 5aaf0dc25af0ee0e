// The framework services the share dialog needs: the save dialog, writing the chosen file, and
// putting a picture on the clipboard. Bytes travel as base64 text.
import { services } from '../theme/framework';

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export interface SaveFilter {
  name: string;
  extensions: string[];
}

// The chosen path, or null when the dialog was cancelled.
export function chooseSavePath(defaultPath: string, filters: SaveFilter[]): Promise<string | null> {
  return services.saveFileDialog(defaultPath, filters);
}

// The back end writes only to the path its save dialog has just given.
export function writeChosenFile(path: string, bytes: Uint8Array): Promise<void> {
  return services.writeChosenFile(path, base64(bytes));
}

export function writeClipboardImage(png: Uint8Array): Promise<void> {
  return services.writeClipboardImage(base64(png));
}
