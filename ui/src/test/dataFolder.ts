// The program's local-data folder as the shell's file commands serve it, in memory: a test reads
// and changes `files` (full path to content); `failWrites` makes every write fail as a full disk does.
// The shell's room check answers from `freeMiB`.
import type { FakeBridge } from '../shell/fakeBridge';

export const DATA_FOLDER = '/home/ada/.local/share/app.velms.desktop';

export interface FakeDataFolder {
  files: Record<string, string>;
  failWrites: boolean;
  /** What the disk has left, in MiB (the shell wants 32 there). */
  freeMiB: number;
  path(name: string): string;
}

export function fakeDataFolder(fake: FakeBridge, files: Record<string, string> = {}): FakeDataFolder {
  const folder: FakeDataFolder = { files, failWrites: false, freeMiB: 4096, path: (name) => `${DATA_FOLDER}/${name}` };
  fake.setHandler('check_disk_room', () => ({ folder: DATA_FOLDER, full: folder.freeMiB < 32, freeMiB: folder.freeMiB, neededMiB: 32 }));
  fake.setHandler('plugin:path|resolve_directory', (a) => `${DATA_FOLDER}/${String(a.path)}`);
  fake.setHandler('plugin:fs|read_text_file', (a) => {
    const content = folder.files[String(a.path)];
    if (content === undefined) throw `failed to read file ${String(a.path)}: No such file or directory`;
    return content;
  });
  fake.setHandler('plugin:fs|write_text_file', (a) => {
    if (folder.failWrites) throw `failed to write file ${String(a.path)}: No space left on device`;
    folder.files[String(a.path)] = String(a.contents);
    return null;
  });
  return folder;
}
