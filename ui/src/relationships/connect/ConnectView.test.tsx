import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge, type FakeBridge } from '../../shell/fakeBridge';
import { settle, velm } from '../../test/fixtures';
import { RelationshipsTab } from '../RelationshipsTab';
import { configureRegistry, resetRegistrySettings } from './registry';
import { NO_REGISTRY_TEXT } from './DiscoverList';
import { POLL_MS } from './useConnect';

vi.mock('../graph/RelationshipNetworkGraph', () => ({ default: () => <div data-testid="graph" /> }));

const CAT = 'cd'.repeat(32);
const NOVA = velm('nova', { commitment: 'c-nova', nft_category_id: CAT });
const ORION = velm('orion', { commitment: 'c-orion', nft_category_id: CAT });
const PENDING = velm('pend', { nft_category_id: 'pending_minting' });

// The loopback registry: the collection's latest revision lists the velm itself, a connection and two others.
let server: Server;
let registryHits = 0;
beforeAll(async () => {
  server = createServer((_req, res) => {
    registryHits++;
    const types = {
      'c-nova': { name: 'Nova' },
      'c-lyra': { name: 'Lyra', description: 'already connected' },
      'c-vega': { name: 'Vega', description: 'a star', uris: { icon: 'ipfs://bafyvega' }, extensions: { attributes: [{ trait_type: 'Creator', value: 'carol' }] } },
      'c-deneb': { name: 'Deneb' },
    };
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify({ identities: { [CAT]: { $schema: 's', '2025-01-01T00:00:00Z': { nfts: { parse: { types } } } } } }));
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  configureRegistry({ url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/.well-known/bitcoin-cash-metadata-registry.json`, categoryId: CAT });
});
afterAll(() => {
  resetRegistrySettings();
  server.close();
});
afterEach(() => vi.useRealTimers());

function bridge(): FakeBridge {
  return installFakeBridge({
    fallback: { result: { success: true } },
    handlers: {
      get_velm_relationships: () => ({ success: true, stats: null, relationships: [] }),
      get_connections: (a) => ({ success: true, connections: [{ commitment: `c-lyra-of-${a.velmId}`.replace('-of-nova', ''), name: 'Lyra', accepted_at: '2025-03-01T00:00:00Z' }] }),
      get_pending_introductions: (a) => ({ success: true, pending: [{ relay_id: `relay-${a.velmId}`, from_commitment: 'c-vega-0123456789abcdef', from_name: 'Vega', conversation_id: 'k', block_hash: 'h' }] }),
      get_online_velms: () => ({ success: true, online: ['c-lyra', 'c-vega'], count: 2 }),
      accept_introduction: () => ({ success: true, from_name: 'Vega', from_commitment: 'c-vega' }),
      reject_introduction: () => ({ success: false, error: 'Relay gone' }),
      generate_introduction: () => ({ success: true, message: 'Hi Vega, Nova here.' }),
      send_introduction: () => ({ success: true, relay_id: 'r9', status: 'sent' }),
    },
  });
}

const count = (b: FakeBridge, name: string) => b.callsOf(name).length;

describe('connect view', () => {
  it('polls pending every 30 s only while shown and the online velms in every view; a velm pending minting still fetches connections', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const b = bridge();
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    const view = render(<RelationshipsTab velms={[NOVA, PENDING]} velm={NOVA} />);
    await screen.findByText('No Relationships Yet');
    // The grid's header shows the network's state: asked for at once, then at every poll.
    await waitFor(() => expect(count(b, 'get_online_velms')).toBe(1));
    await waitFor(() => expect(document.querySelector('.rel-live')?.textContent?.trim()).toBe('Online'));
    for (const asked of [2, 3]) {
      await act(async () => vi.advanceTimersByTime(POLL_MS));
      await waitFor(() => expect(count(b, 'get_online_velms')).toBe(asked));
    }
    expect(count(b, 'get_pending_introductions')).toBe(0);
    expect(count(b, 'get_connections')).toBe(0);
    fireEvent.click(screen.getByText('🔗 Connect'));
    await screen.findByText('Connections (1)');
    await waitFor(() => expect([count(b, 'get_connections'), count(b, 'get_pending_introductions'), count(b, 'get_online_velms')]).toEqual([1, 1, 4]));
    await act(async () => vi.advanceTimersByTime(POLL_MS));
    await waitFor(() => expect([count(b, 'get_connections'), count(b, 'get_pending_introductions'), count(b, 'get_online_velms')]).toEqual([1, 2, 5]));
    fireEvent.click(screen.getByText('📋 Grid'));
    for (const asked of [6, 7, 8]) {
      await act(async () => vi.advanceTimersByTime(POLL_MS));
      await waitFor(() => expect(count(b, 'get_online_velms')).toBe(asked));
    }
    expect(count(b, 'get_pending_introductions')).toBe(2);

    view.rerender(<RelationshipsTab velms={[NOVA, PENDING]} velm={PENDING} />);
    fireEvent.click(screen.getByText('🔗 Connect'));
    expect(screen.getByText('NFT Required')).toBeTruthy();
    expect(screen.getByText('Pend must be minted as an NFT before connecting with other Velms.')).toBeTruthy();
    // The connections go out for the velm pending minting; the pending list needs the NFT and is skipped.
    await waitFor(() => expect(b.callsOf('get_connections').at(-1)?.args).toEqual({ userId: 'ada', velmId: 'pend' }));
    await waitFor(() => expect(count(b, 'get_online_velms')).toBe(9));
    expect(b.callsOf('get_online_velms').at(-1)?.args).toEqual({ userId: 'ada' });
    await act(async () => vi.advanceTimersByTime(POLL_MS));
    await waitFor(() => expect(count(b, 'get_online_velms')).toBe(10));
    expect(count(b, 'get_connections')).toBe(2);
    expect(b.callsOf('get_pending_introductions').map((c) => c.args.velmId)).toEqual(['nova', 'nova']);
  });

  const shownState = () => [
    document.querySelector('.rel-live')?.textContent?.trim(),
    [...document.querySelectorAll('.rel-connect-side > span')].map((e) => e.textContent),
  ];

  it.each([
    ['the network answers with another list', () => ({ success: true, online: ['c-vega'], count: 1 }), ['Online', ['Offline']], null],
    ['the network refuses', () => ({ success: false, error: 'Relay unreachable' }), ['Online', ['Online']], 'Relay unreachable'],
    ['the call fails', () => Promise.reject('Backend unreachable'), ['Online', ['Online']], null],
  ])('after a good online reply, a poll where %s changes only what a good reply says', async (_, online, after, error) => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const b = bridge();
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    render(<RelationshipsTab velms={[NOVA]} velm={NOVA} />);
    fireEvent.click(await screen.findByText('🔗 Connect'));
    await screen.findByText('Connections (1)');
    await waitFor(() => expect(shownState()).toEqual(['Online', ['Online']]));
    b.setHandler('get_online_velms', online);
    const asked = count(b, 'get_online_velms');
    await act(async () => vi.advanceTimersByTime(POLL_MS));
    await waitFor(() => expect(count(b, 'get_online_velms')).toBe(asked + 1));
    await act(async () => undefined);
    await waitFor(() => expect(shownState()).toEqual(after));
    expect(document.querySelector('.rel-online-dot')?.getAttribute('title')).toBe(after[1][0]);
    expect(document.querySelector('.rel-connect .rel-error')?.textContent ?? null).toBe(error);
    // Leaving the view and coming back keeps the network's state while the next poll fails too.
    fireEvent.click(screen.getByText('📋 Grid'));
    fireEvent.click(screen.getByText('🔗 Connect'));
    await waitFor(() => expect(count(b, 'get_online_velms')).toBe(asked + 2));
    await act(async () => undefined);
    await waitFor(() => expect(shownState()).toEqual(after));
  });

  it.each([
    ['refuses', () => ({ success: false, error: 'Relay unreachable' })],
    ['fails', () => Promise.reject('Backend unreachable')],
  ])('shows no one online while the network has never answered, when its first call %s', async (_, online) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const b = bridge();
    b.setHandler('get_online_velms', online);
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    render(<RelationshipsTab velms={[NOVA]} velm={NOVA} />);
    fireEvent.click(await screen.findByText('🔗 Connect'));
    await screen.findByText('Connections (1)');
    await waitFor(() => expect(count(b, 'get_online_velms')).toBeGreaterThanOrEqual(1));
    await act(async () => undefined);
    expect(shownState()).toEqual(['Offline', ['Offline']]);
  });

  it('Discover without a registry says so and fetches nothing', async () => {
    bridge();
    configureRegistry({ categoryId: '' });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    render(<RelationshipsTab velms={[NOVA]} velm={NOVA} />);
    fireEvent.click(await screen.findByText('🔗 Connect'));
    await screen.findByText('Connections (1)');
    const hits = registryHits;
    fireEvent.click(screen.getByText('Discover'));
    expect(await screen.findByText(NO_REGISTRY_TEXT)).toBeTruthy();
    expect(screen.queryByText('No Velms found matching your criteria')).toBeNull();
    expect(registryHits).toBe(hits);
    configureRegistry({ categoryId: CAT });
  });

  it('starts no poll call while the last call of the same list is still running', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const b = bridge();
    b.setHandler('get_online_velms', () => new Promise(() => undefined));
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    render(<RelationshipsTab velms={[NOVA]} velm={NOVA} />);
    fireEvent.click(await screen.findByText('🔗 Connect'));
    await screen.findByText('Connections (1)');
    for (let i = 2; i <= 4; i++) {
      await act(async () => vi.advanceTimersByTime(POLL_MS));
      await waitFor(() => expect(count(b, 'get_pending_introductions')).toBe(i));
    }
    expect(count(b, 'get_online_velms')).toBe(1);
  });

  it('sends the shown velm and relay id on accept and reject, shows a refusal, and empties the lists on a switch', async () => {
    const b = bridge();
    let releaseStale: (v: unknown) => void = () => undefined;
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    const view = render(<RelationshipsTab velms={[NOVA, ORION]} velm={NOVA} />);
    fireEvent.click(await screen.findByText('🔗 Connect'));
    fireEvent.click(await screen.findByText('Pending (1)'));
    expect(await screen.findByText('c-vega-012345678...')).toBeTruthy();
    fireEvent.click(screen.getByText('Accept'));
    await waitFor(() => expect(b.callsOf('accept_introduction')[0]?.args).toEqual({ userId: 'ada', velmId: 'nova', relayId: 'relay-nova', password: 'pw' }));
    await waitFor(() => expect(count(b, 'get_connections')).toBe(2));
    fireEvent.click(screen.getByText('Reject'));
    expect((await screen.findByRole('alert')).textContent).toBe('Relay gone');
    expect(b.callsOf('reject_introduction')[0].args).toEqual({ userId: 'ada', velmId: 'nova', relayId: 'relay-nova', password: 'pw' });

    // A pending list for the old velm arriving after the switch is dropped.
    b.setHandler('get_pending_introductions', (a) => (a.velmId === 'nova' ? new Promise((r) => (releaseStale = r)) : { success: true, pending: [] }));
    view.rerender(<RelationshipsTab velms={[NOVA, ORION]} velm={ORION} />);
    await screen.findByText('Pending (0)');
    expect(screen.queryByText('Relay gone')).toBeNull();
    releaseStale({ success: true, pending: [{ relay_id: 'relay-nova', from_commitment: 'x', from_name: 'Stale', conversation_id: 'k', block_hash: 'h' }] });
    await settle();
    expect(screen.getByText('Pending (0)')).toBeTruthy();
  });

  it('lists the registry without the velm itself and its connections, and sends the composed introduction', async () => {
    const b = bridge();
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    render(<RelationshipsTab velms={[NOVA]} velm={NOVA} />);
    fireEvent.click(await screen.findByText('🔗 Connect'));
    await screen.findByText('Connections (1)');
    const hits = registryHits;
    fireEvent.click(screen.getByText('Discover'));
    expect(await screen.findByText('2 Velms found')).toBeTruthy();
    expect(registryHits).toBe(hits + 1);
    expect(screen.queryByText('Nova')).toBeNull();
    expect(screen.queryByText('already connected')).toBeNull();
    expect(screen.getByText('Created by carol')).toBeTruthy();
    expect(document.querySelector('.rel-discover-card[data-commitment="c-vega"] img')?.getAttribute('src')).toBe('https://ipfs.io/ipfs/bafyvega');
    fireEvent.click(screen.getByText('Online Only (2)'));
    expect(screen.getByText('1 Velm found')).toBeTruthy();
    fireEvent.click(screen.getByText('Connect'));
    expect(await screen.findByDisplayValue('Hi Vega, Nova here.')).toBeTruthy();
    expect(screen.getByText('AI Generated')).toBeTruthy();
    fireEvent.change(screen.getByDisplayValue('Hi Vega, Nova here.'), { target: { value: '   ' } });
    expect((screen.getByText('Send Introduction') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText('AI Generated')).toBeNull();
    fireEvent.change(screen.getByLabelText('Introduction Message'), { target: { value: 'Hello there' } });
    fireEvent.click(screen.getByText('Send Introduction'));
    await waitFor(() => expect(b.callsOf('send_introduction')[0]?.args).toEqual({ userId: 'ada', velmId: 'nova', toCommitment: 'c-vega', message: 'Hello there', password: 'pw' }));
    // A sent introduction shows the pending list.
    expect(await screen.findByText('Accept')).toBeTruthy();
  });
});
