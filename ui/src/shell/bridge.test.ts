import { describe, expect, it } from 'vitest';
import { isUnreadablePayload } from './events';
import {
  BRIDGE_MISSING,
  checkUpdate,
  convertFileSrc,
  downloadAndInstallUpdate,
  emit,
  emitTo,
  invoke,
  listen,
  messageDialog,
  onCloseRequested,
  openDialog,
  readFile,
  readTextFile,
  relaunch,
  saveDialog,
  shellOpen,
  windowLabel,
  writeTextFile,
} from './bridge';
import { installFakeBridge } from './fakeBridge';

describe('bridge', () => {
  it('fails with a clear text when the page runs outside the shell', async () => {
    await expect(invoke('list_velms')).rejects.toBe(BRIDGE_MISSING);
    expect(windowLabel()).toBe('');
  });

  it('passes a command and its arguments through and resolves with the result', async () => {
    const fake = installFakeBridge({ replies: { greet: { result: 'hello' } }, windowLabel: 'visualizer' });
    await expect(invoke('greet', { name: 'Ada' })).resolves.toBe('hello');
    expect(fake.calls).toEqual([{ name: 'greet', args: { name: 'Ada' } }]);
    expect(windowLabel()).toBe('visualizer');
  });

  it('rejects with the shell error text unchanged', async () => {
    installFakeBridge({ replies: { authenticate: { error: 'Invalid password' } } });
    await expect(invoke('authenticate', {})).rejects.toBe('Invalid password');
  });

  it('delivers events until unlistened, and unlistening twice is harmless', async () => {
    const fake = installFakeBridge();
    const seen: unknown[] = [];
    const stop = await listen('anchor-complete', (e) => seen.push(e.payload));
    fake.fire('anchor-complete', { velm_id: 'nova' });
    // A payload that is no record of its event's kind arrives as unreadable, with its reason.
    fake.fire('anchor-complete', 1);
    stop();
    stop();
    fake.fire('anchor-complete', { velm_id: 'vega' });
    expect(seen).toHaveLength(2);
    expect(seen[0]).toEqual({ velm_id: 'nova' });
    expect(isUnreadablePayload(seen[1]) && seen[1].reason).toBe('the reply: 1 (expected an object (AnchorComplete))');
    expect(fake.listenerCount('anchor-complete')).toBe(0);
  });

  it.each(['bad name', 'semi;colon', '', 'dot.name'])('refuses the event name %j', async (name) => {
    installFakeBridge();
    await expect(listen(name, () => undefined)).rejects.toMatch('Invalid event name');
    await expect(emit(name)).rejects.toMatch('Invalid event name');
  });

  it('sends events to all windows or to one', async () => {
    const fake = installFakeBridge();
    await emit('visualizer-audio', { level: 1 });
    await emitTo('visualizer', 'visualizer-audio', { level: 2 });
    expect(fake.emitted).toEqual([
      { target: null, event: 'visualizer-audio', payload: { level: 1 } },
      { target: 'visualizer', event: 'visualizer-audio', payload: { level: 2 } },
    ]);
  });

  it('intercepts close requests through the window:close-requested event', async () => {
    const fake = installFakeBridge();
    let closes = 0;
    const stop = await onCloseRequested(() => closes++);
    expect(fake.listenerCount('window:close-requested')).toBe(1);
    fake.fire('window:close-requested');
    stop();
    expect(closes).toBe(1);
    expect(fake.listenerCount('window:close-requested')).toBe(0);
  });

  it.each([
    ['/home/ada/avatar.png', 'asset://localhost/%2Fhome%2Fada%2Favatar.png'],
    ['/tmp/a b/ü#?.wav', 'asset://localhost/%2Ftmp%2Fa%20b%2F%C3%BC%23%3F.wav'],
    ['C:\\Users\\x.png', 'asset://localhost/C%3A%5CUsers%5Cx.png'],
  ])('builds the asset address of %j', (path, url) => {
    expect(convertFileSrc(path)).toBe(url);
  });

  it.each<[string, () => Promise<unknown>, string, object]>([
    ['open dialog', () => openDialog({ multiple: true }), 'plugin:dialog|open', { options: { multiple: true } }],
    ['save dialog', () => saveDialog({ defaultPath: '/tmp/x.json' }), 'plugin:dialog|save', { options: { defaultPath: '/tmp/x.json' } }],
    ['message', () => messageDialog('Done', { title: 'Velms' }), 'plugin:dialog|message', { message: 'Done', title: 'Velms' }],
    ['write text file', () => writeTextFile('/tmp/a.txt', 'hi'), 'plugin:fs|write_text_file', { path: '/tmp/a.txt', contents: 'hi' }],
    ['shell open', () => shellOpen('https://example.org'), 'plugin:shell|open', { path: 'https://example.org' }],
    ['update check', () => checkUpdate(), 'plugin:updater|check', {}],
    ['update install', () => downloadAndInstallUpdate({ rid: 7, version: '1.0.0' }), 'plugin:updater|download_and_install', { rid: 7 }],
    ['restart', () => relaunch(), 'plugin:process|restart', {}],
  ])('calls %s as its plugin command', async (_what, call, name, args) => {
    const fake = installFakeBridge({ fallback: { result: null } });
    await call();
    expect(fake.calls).toEqual([{ name, args }]);
  });

  it('reads file bytes from the base64 text the shell sends, and refuses anything else', async () => {
    const fake = installFakeBridge({ replies: { 'plugin:fs|read_file': { result: 'AQL/' } } });
    expect(Array.from(await readFile('/tmp/a'))).toEqual([1, 2, 255]);
    expect(fake.calls).toEqual([{ name: 'plugin:fs|read_file', args: { path: '/tmp/a' } }]);
    fake.setReply('plugin:fs|read_file', { result: '' });
    expect(Array.from(await readFile('/tmp/a'))).toEqual([]);
    for (const result of ['no pe', 'AQL', [1, 2, 255], null]) {
      fake.setReply('plugin:fs|read_file', { result });
      await expect(readFile('/tmp/a')).rejects.toBe('Unexpected file data for /tmp/a');
    }
    const tooLarge = 'failed to read file /tmp/a: it is 67108865 bytes, larger than 64 MiB';
    fake.setReply('plugin:fs|read_file', { error: tooLarge });
    await expect(readFile('/tmp/a')).rejects.toBe(tooLarge);
  });

  it('reads a text file as the text the shell sends, and refuses anything else', async () => {
    const fake = installFakeBridge({ replies: { 'plugin:fs|read_text_file': { result: '[{"a":"é"}]' } } });
    await expect(readTextFile('/tmp/a.json')).resolves.toBe('[{"a":"é"}]');
    expect(fake.callsOf('plugin:fs|read_text_file')[0].args).toEqual({ path: '/tmp/a.json' });
    fake.setReply('plugin:fs|read_text_file', { result: [91, 93] });
    await expect(readTextFile('/tmp/a.json')).rejects.toMatch('Unexpected file data for /tmp/a.json');
    fake.setReply('plugin:fs|read_text_file', { error: 'failed to read file /tmp/a.json: it is a FIFO, not a regular file' });
    await expect(readTextFile('/tmp/a.json')).rejects.toMatch('not a regular file');
  });

  it('turns a cancelled dialog into null', async () => {
    installFakeBridge({ replies: { 'plugin:dialog|open': { result: null } } });
    await expect(openDialog()).resolves.toBeNull();
  });
});
