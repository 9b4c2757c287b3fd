// The Electrum servers by build mode: a development build takes the servers kept in the page's
// storage (the demo's simulator); the program ignores them.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEVELOPMENT_ELECTRUM_KEY, resetWalletSettings, walletSettings } from './walletSettings';

afterEach(() => {
  vi.unstubAllEnvs();
  localStorage.clear();
  resetWalletSettings();
});

describe('electrum servers', () => {
  const builtIn = () => {
    localStorage.clear();
    resetWalletSettings();
    return walletSettings().electrumServers;
  };

  it.each([
    ['development', 'ws://127.0.0.1:4321', ['ws://127.0.0.1:4321']],
    ['development', ' ws://127.0.0.1:1 , wss://e.example:50004 ,', ['ws://127.0.0.1:1', 'wss://e.example:50004']],
    ['development', 'ftp://127.0.0.1:21, not an address', null],
    ['development', '', null],
    ['production', 'ws://127.0.0.1:4321', null],
    ['production', 'wss://e.example:50004', null],
  ])('in a %s build with %j kept: %j (null: the built-in servers)', (mode, kept, servers) => {
    vi.stubEnv('MODE', mode);
    const defaults = builtIn();
    localStorage.setItem(DEVELOPMENT_ELECTRUM_KEY, kept);
    resetWalletSettings();
    expect(walletSettings().electrumServers).toEqual(servers ?? defaults);
  });
});
