// Attaching a text file goes through the shell's file dialog and its file reading, bounded.
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../shell/fakeBridge';
import { composeMessage } from './p2pTurns';
import { MAX_ATTACHED_BYTES, pickTextFile } from './attachText';

describe('pickTextFile', () => {
  it('reads the picked path and names the file by its last component', async () => {
    const fake = installFakeBridge({ replies: { 'plugin:dialog|open': { result: ['/home/ada/notes/plan.txt'] }, 'plugin:fs|read_text_file': { result: 'step one' } } });
    const file = await pickTextFile();
    expect(file).toEqual({ name: 'plan.txt', path: '/home/ada/notes/plan.txt', content: 'step one', type: 'text' });
    expect(fake.callsOf('plugin:fs|read_text_file')[0].args).toEqual({ path: '/home/ada/notes/plan.txt' });
    expect(composeMessage('Look', [file!])).toBe('Look\n\n\n---FILE: plan.txt---\nstep one\n---END FILE---\n');
  });

  it.each([
    ['a cancelled dialog', null, { result: '' }, null],
    ['a file over the bound', '/x/big.log', { result: 'A'.repeat(MAX_ATTACHED_BYTES + 1) }, 'big.log is larger than 1 MiB'],
    // The bound is on the bytes: 600 Ki two-byte letters are more than 1 MiB.
    ['a file of many letters over the bound', '/x/words.txt', { result: 'é'.repeat(600 * 1024) }, 'words.txt is larger than 1 MiB'],
    ['a file that is not UTF-8 text', '/x/pic.bin', { error: 'failed to read file /x/pic.bin: it is not UTF-8 text' }, 'pic.bin is not a text file'],
    ['a FIFO', '/x/pipe', { error: 'failed to read file /x/pipe: it is a FIFO, not a regular file' },
      'failed to read file /x/pipe: it is a FIFO, not a regular file'],
  ])('%s', async (_, picked, reply, failure) => {
    const fake = installFakeBridge({ replies: { 'plugin:dialog|open': { result: picked }, 'plugin:fs|read_text_file': reply } });
    if (failure === null) {
      await expect(pickTextFile()).resolves.toBeNull();
      expect(fake.callsOf('plugin:fs|read_text_file')).toHaveLength(0);
    } else await expect(pickTextFile()).rejects.toThrow(failure);
  });
});
