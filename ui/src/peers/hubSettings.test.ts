// The hub's address by build mode: a development build takes the address kept in the page's
// storage; the program ignores it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_HUB_URL, DEVELOPMENT_HUB_KEY, hubUrl, resetHubSettings, socketUrl } from './hubSettings';

afterEach(() => {
  vi.unstubAllEnvs();
  localStorage.clear();
  resetHubSettings();
});

describe('hub address', () => {
  it.each([
    ['development', 'http://127.0.0.1:4321', 'http://127.0.0.1:4321', 'ws://127.0.0.1:4321/api/v2/conversation/ws/s1'],
    ['development', ' http://localhost:9000/ignored/path ', 'http://localhost:9000', 'ws://localhost:9000/api/v2/conversation/ws/s1'],
    ['development', 'ftp://127.0.0.1:21', DEFAULT_HUB_URL, 'wss://hub.velms.app/api/v2/conversation/ws/s1'],
    ['development', 'not an address', DEFAULT_HUB_URL, 'wss://hub.velms.app/api/v2/conversation/ws/s1'],
    ['production', 'http://127.0.0.1:4321', DEFAULT_HUB_URL, 'wss://hub.velms.app/api/v2/conversation/ws/s1'],
    ['production', 'https://hub.example.org', DEFAULT_HUB_URL, 'wss://hub.velms.app/api/v2/conversation/ws/s1'],
  ])('in a %s build with %j kept: %s', (mode, kept, base, socket) => {
    vi.stubEnv('MODE', mode);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem(DEVELOPMENT_HUB_KEY, kept);
    resetHubSettings();
    expect(hubUrl()).toBe(base);
    expect(socketUrl('s1')).toBe(socket);
  });

});
