// The program's local-data folder as the shell's file commands serve it, in memory: a test reads
// and changes `files` (full path to content); `failWrites` makes every write fail as a full disk does.
import type { FakeBridge } from '../shell/fakeBridge';

export const DATA_FOLDER = '/home/ada/.local/share/app.velms.desktop';

export interface FakeDataFolder {
  files: Record<string, string>;
  failWrites: boolean;
  path(name: string): string;
}

export function fakeDataFolder(fake: FakeBridge, files: Record<string, string> = {}): FakeDataFolder {
  const folder: FakeDataFolder = { files, failWrites: false, path: (name) => `${DATA_FOLDER}/${name}` };
  fake.setHandler('plugin:path|resolve_directory', (a) => `${DATA_FOLDER}/${String(a.path)}`);
  fake.setHandler('plugin:fs|read_file', (a) => {
    const content = folder.files[String(a.path)];
    if (content === undefined) throw `failed to read file ${String(a.path)}: No such file or directory`;
    return Array.from(new TextEncoder().encode(content));
  });
  fake.setHandler('plugin:fs|write_text_file', (a) => {
    if (folder.failWrites) throw `failed to write file ${String(a.path)}: No space left on device`;
    folder.files[String(a.path)] = String(a.contents);
    return null;
  });
  return folder;
}
