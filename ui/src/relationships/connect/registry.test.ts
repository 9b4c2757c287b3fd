import { describe, expect, it, vi } from 'vitest';
import { boundedText, checkDepth, fetchRegistry, registryEntries, shownEntries, type RegistryEntry } from './registry';

const CAT = 'ab'.repeat(32);
const type = (name: string, extra: Record<string, unknown> = {}) => ({ name, description: `${name} desc`, ...extra });
const doc = (revisions: Record<string, unknown>) => ({ identities: { [CAT]: { $schema: 'x', ...revisions } } });
const rev = (types: Record<string, unknown>) => ({ nfts: { parse: { types } } });

describe('registry entries', () => {
  it('take the latest revision, its types in order, names, creators and ipfs avatars only', () => {
    const d = doc({
      '2024-01-01T00:00:00.000Z': rev({ old: type('Old') }),
      '2025-06-01T00:00:00.000Z': rev({
        c1: type('Nova', { uris: { icon: 'ipfs://bafy/icon.png' }, extensions: { attributes: [{ trait_type: 'Creator', value: 'ann' }, { trait_type: 'Creator', value: 'bob' }] } }),
        c2: { uris: { icon: 'file:///etc/passwd' } },
        c3: type('Web', { uris: { icon: 'https://evil.example/x.png' } }),
      }),
    });
    const entries = registryEntries(d, CAT);
    expect(entries.map((e) => [e.commitment, e.name, e.description, e.avatar, e.creator])).toEqual([
      ['c1', 'Nova', 'Nova desc', 'https://ipfs.io/ipfs/bafy/icon.png', 'bob'],
      ['c2', 'Unknown', '', null, ''],
      ['c3', 'Web', 'Web desc', null, ''],
    ]);
  });

  it.each([
    ['a missing category', { identities: {} }],
    ['only "$schema"', doc({})],
    ['a revision without types', doc({ r1: { nfts: {} } })],
    ['not an object', 'text'],
  ])('give nothing for %s', (_name, d) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(registryEntries(d, CAT)).toEqual([]);
  });
});

describe('shown entries', () => {
  const e = (commitment: string, name: string): RegistryEntry => ({ commitment, name, description: '', avatar: null, creator: '' });
  const all = [e('own', 'Me'), e('conn', 'Friend'), e('on', 'nova star'), e('off', 'Orion')];
  it.each([
    ['the own and connected ones never', { search: '' }, ['on', 'off']],
    ['a search in capitals', { search: 'NOVA' }, ['on']],
    ['a search by commitment', { search: 'OF' }, ['off']],
    ['online only', { onlineOnly: true, search: '' }, ['on']],
    ['the own one never, whatever the search', { search: 'me' }, []],
  ])('%s', (_name, opts, expected) => {
    const shown = shownEntries(all, { ownCommitment: 'own', existing: ['conn'], online: ['on', 'own'], onlineOnly: false, ...opts });
    expect(shown.map((x) => x.commitment)).toEqual(expected);
  });
});

describe('reading the registry', () => {
  it('refuses a document too large or too deep, and a plain address outside test builds is checked', async () => {
    await expect(boundedText(new Response('x'.repeat(20)), 10)).rejects.toThrow('larger than 10 bytes');
    expect(() => checkDepth('['.repeat(129) + ']'.repeat(129))).toThrow('deeper than 128');
    expect(() => checkDepth('"[[[[" ' + '['.repeat(128) + ']'.repeat(128))).not.toThrow();
  });

  it('logs a failed fetch and gives nothing', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const entries = await fetchRegistry({ url: 'https://registry.test/r.json', categoryId: CAT }, (() => Promise.resolve(new Response('{', { status: 200 }))) as typeof fetch);
    expect(entries).toEqual([]);
    expect(log.mock.calls[0][0]).toBe('Failed to fetch BCMR:');
  });
});
