// Attaching a text file goes through the shell's file dialog and its file reading, bounded.
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../shell/fakeBridge';
import { composeMessage } from './p2pTurns';
import { MAX_ATTACHED_BYTES, pickTextFile } from './attachText';

const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

describe('pickTextFile', () => {
  it('reads the picked path and names the file by its last component', async () => {
    const fake = installFakeBridge({ replies: { 'plugin:dialog|open': { result: ['/home/ada/notes/plan.txt'] }, 'plugin:fs|read_file': { result: bytes('step one') } } });
    const file = await pickTextFile();
    expect(file).toEqual({ name: 'plan.txt', path: '/home/ada/notes/plan.txt', content: 'step one', type: 'text' });
    expect(fake.callsOf('plugin:fs|read_file')[0].args).toEqual({ path: '/home/ada/notes/plan.txt' });
    expect(composeMessage('Look', [file!])).toBe('Look\n\n\n---FILE: plan.txt---\nstep one\n---END FILE---\n');
  });

  it.each([
    ['a cancelled dialog', null, [], null],
    ['a file over the bound', '/x/big.log', new Array(MAX_ATTACHED_BYTES + 1).fill(65), 'big.log is larger than 1 MiB'],
    ['a file that is not UTF-8 text', '/x/pic.bin', [0xff, 0xfe, 0x00], 'pic.bin is not a text file'],
  ])('%s', async (_, picked, content, failure) => {
    const fake = installFakeBridge({ replies: { 'plugin:dialog|open': { result: picked }, 'plugin:fs|read_file': { result: content } } });
    if (failure === null) {
      await expect(pickTextFile()).resolves.toBeNull();
      expect(fake.callsOf('plugin:fs|read_file')).toHaveLength(0);
    } else await expect(pickTextFile()).rejects.toThrow(failure);
  });
});
