import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChainStateContext, type ChainStateApi } from '../shell/chainState';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import { velm } from '../test/fixtures';
import { BlockBrowser, matchPercent } from './BlockBrowser';
import type { MemoryBlock } from '../shell/generated/commands';

const session = (n: number): MemoryBlock => ({ block_number: -n, block_type: 'MESSAGE', timestamp: 1700000000 + n, content: { message: `s${n}` } });
const permanent = (n: number, extra: Partial<MemoryBlock> = {}): MemoryBlock => ({
  block_number: n,
  block_type: n === 0 ? 'GENESIS' : 'MESSAGE',
  timestamp: 1700000000,
  block_hash: `hash${n}`,
  content: { message: `p${n}` },
  ...extra,
});
const listing = (s: MemoryBlock[], p: MemoryBlock[]) => ({ result: { success: true, session_blocks: s, permanent_blocks: p } });

function show(config: FakeBridgeConfig, velms = [velm('nova')], password = 'pw') {
  const fake = installFakeBridge(config);
  const onReload = vi.fn();
  const view = render(<BlockBrowser selectedVelms={velms} userId="ada" password={password} isActive onReload={onReload} />);
  return { fake, onReload, ...view };
}
const block = (n: number) => document.querySelector(`[data-block="${n}"]`) as HTMLElement;
const openCard = (name: RegExp) => fireEvent.click(screen.getByRole('button', { name }));

describe('block browser', () => {
  beforeEach(() => {
    vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  it('asks for exactly one velm', () => {
    const { rerender } = show({}, []);
    expect(screen.getByText('Select a single velm from the roster to view its memory blocks')).toBeTruthy();
    rerender(<BlockBrowser selectedVelms={[velm('nova'), velm('orion')]} userId="ada" password="pw" isActive onReload={() => undefined} />);
    expect(screen.getByText('Please select only one velm to view its blocks')).toBeTruthy();
  });

  it('lists session blocks ascending, selects with Shift and Ctrl, and discards the selection in ascending order', async () => {
    const { fake } = show({ replies: { get_velm_blocks: listing([session(1), session(2), session(3), session(4)], [permanent(0)]) } });
    await screen.findByText('4 blocks');
    expect(fake.callsOf('get_velm_blocks')[0].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'pw' });
    openCard(/Short-term Memory/);
    openCard(/Current Session/);
    const order = [...document.querySelectorAll('.bb-item.is-session')].map((e) => e.getAttribute('data-block'));
    expect(order).toEqual(['-4', '-3', '-2', '-1']);
    // Shift without an anchor only shows the block; a second Shift-click selects the range.
    fireEvent.click(block(-4), { shiftKey: true });
    expect(document.querySelectorAll('.is-picked')).toHaveLength(0);
    fireEvent.click(block(-2), { shiftKey: true });
    expect([...document.querySelectorAll('.is-picked')].map((e) => e.getAttribute('data-block'))).toEqual(['-4', '-3', '-2']);
    // Ctrl toggles one out.
    fireEvent.click(block(-3), { ctrlKey: true });
    expect([...document.querySelectorAll('.is-picked')].map((e) => e.getAttribute('data-block'))).toEqual(['-4', '-2']);

    const deleted: number[] = [];
    fake.setHandler('delete_session_block', (args) => {
      deleted.push(args.blockNumber as number);
      if (deleted.length === 2) throw 'Block is locked';
      return { success: true };
    });
    fireEvent.click(screen.getByRole('button', { name: '🗑️ Discard' }));
    const dialog = screen.getByRole('dialog', { name: 'Discard Session Blocks' });
    expect(dialog.textContent).toContain('Selected Blocks: 2 blocks selected');
    expect(dialog.textContent).toContain('#-2, #-4');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Discard 2 Selected' }));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Failed to discard block(s): Block is locked'));
    expect(deleted).toEqual([-4, -2]);
    expect(fake.callsOf('delete_session_block')[0].args).toEqual({ userId: 'ada', velmId: 'nova', blockNumber: -4, password: 'pw', timestamp: 1700000004 });
    expect(fake.callsOf('get_velm_blocks')).toHaveLength(1); // nothing reloaded after a failure
  });

  it('Ctrl-click after a plain click selects both; again leaves only the first', async () => {
    show({ replies: { get_velm_blocks: listing([session(1), session(2)], []) } });
    await screen.findByText('2 blocks');
    openCard(/Short-term Memory/);
    openCard(/Current Session/);
    fireEvent.click(block(-1));
    fireEvent.click(block(-2), { ctrlKey: true });
    expect(document.querySelectorAll('.is-picked')).toHaveLength(2);
    fireEvent.click(block(-2), { ctrlKey: true });
    expect([...document.querySelectorAll('.is-picked')].map((e) => e.getAttribute('data-block'))).toEqual(['-1']);
  });

  it('a shown permanent block gives a discard dialog with only Cancel and Discard All', async () => {
    const { fake } = show({
      replies: {
        get_velm_blocks: listing([session(1)], [permanent(0), permanent(5)]),
        discard_session: { result: { success: true, current_model: 'gpt-4o' } },
      },
    });
    await screen.findByText('1 block');
    openCard(/Long-term Memory/);
    fireEvent.click(block(5));
    expect(document.querySelector('.detail-header')!.textContent).toContain('Block #5');
    openCard(/Short-term Memory/);
    fireEvent.click(screen.getByRole('button', { name: '🗑️ Discard' }));
    const dialog = screen.getByRole('dialog', { name: 'Discard Session Blocks' });
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['Cancel', 'Discard All']);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Discard All' }));
    await waitFor(() => expect(fake.emitted).toContainEqual({ target: null, event: 'velm-model-changed', payload: { velmId: 'nova', newModel: 'gpt-4o' } }));
    expect(fake.callsOf('get_velm_blocks')).toHaveLength(2);
    expect(screen.getByText('No Block Selected')).toBeTruthy();
  });

  it('searches the whole block, hashes included, and filters by type', async () => {
    show({ replies: { get_velm_blocks: listing([], [permanent(0), permanent(1), permanent(2, { block_hash: 'cafebabe' })]) } });
    await screen.findByText('3 blocks');
    openCard(/Long-term Memory/);
    expect([...document.querySelectorAll('.bb-item')].map((e) => e.getAttribute('data-block'))).toEqual(['2', '1', '0']);
    fireEvent.change(screen.getByPlaceholderText('Search blocks...'), { target: { value: 'CAFE' } });
    expect([...document.querySelectorAll('.bb-item')].map((e) => e.getAttribute('data-block'))).toEqual(['2']);
    fireEvent.change(screen.getByRole('combobox', { name: 'Block type' }), { target: { value: 'GENESIS' } });
    expect(screen.getByText('No blocks match your search')).toBeTruthy();
  });

  it('a slow listing for the previous velm is dropped', async () => {
    const answers: Array<(v: unknown) => void> = [];
    const fake = installFakeBridge({ handlers: { get_velm_blocks: () => new Promise((ok) => answers.push(ok)) } });
    const { rerender } = render(<BlockBrowser selectedVelms={[velm('nova')]} userId="ada" password="pw" isActive onReload={() => undefined} />);
    rerender(<BlockBrowser selectedVelms={[velm('orion')]} userId="ada" password="pw" isActive onReload={() => undefined} />);
    expect(fake.callsOf('get_velm_blocks').map((c) => c.args.velmId)).toEqual(['nova', 'orion']);
    await act(async () => answers[1]({ success: true, session_blocks: [], permanent_blocks: [permanent(7)] }));
    await act(async () => answers[0]({ success: true, session_blocks: [session(1), session(2)], permanent_blocks: [] }));
    openCard(/Long-term Memory/);
    expect(screen.getByRole('button', { name: /Long-term Memory/ }).textContent).toContain('1 block');
    expect(block(7)).toBeTruthy();
    expect(screen.getByRole('button', { name: /Short-term Memory/ }).textContent).toContain('0 blocks');
  });

  it('an empty password sends none and shows the failure', async () => {
    const { fake } = show({ replies: { get_velm_blocks: { error: 'invalid args `password` for command `get_velm_blocks`: missing' } } }, [velm('nova')], '');
    const dialog = await screen.findByRole('alertdialog', { name: 'Failed to load blocks' });
    expect(dialog.textContent).toContain('invalid args `password` for command `get_velm_blocks`: missing');
    expect(window.alert).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(fake.callsOf('get_velm_blocks')[0].args).toEqual({ userId: 'ada', velmId: 'nova' });
  });

  it('anchors after its confirmation and reloads', async () => {
    const { fake, onReload } = show({ replies: { get_velm_blocks: listing([session(1), session(2)], []), anchor_session: { result: { success: true } } } });
    await screen.findByText('2 blocks');
    openCard(/Short-term Memory/);
    fireEvent.click(screen.getByRole('button', { name: '⚓ Anchor Session' }));
    expect(screen.getByRole('dialog', { name: 'Anchor Session' }).textContent).toContain("This will permanently commit 2 session blocks to Nova's memory chain.");
    fireEvent.click(screen.getByRole('button', { name: '⚓ Anchor to Chain' }));
    await waitFor(() => expect(onReload).toHaveBeenCalled());
    expect(fake.callsOf('anchor_session')[0].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'pw' });
    expect(fake.callsOf('get_velm_blocks')).toHaveLength(2);
  });

  it.each([
    ['a text block number', { block_number: 'seven' }, 'block_number: "seven"'],
    ['a text time', { timestamp: 'noon' }, 'timestamp: "noon"'],
    ['a block that is no object', 'garbage', 'permanent_blocks[1]: "garbage"'],
  ])('a listing with %s shows the rest and names what is unknown, never NaN', async (_, bad, reason) => {
    const odd = typeof bad === 'string' ? bad : { ...permanent(9), ...bad };
    show({ replies: { get_velm_blocks: { result: { success: true, session_blocks: [session(1)], permanent_blocks: [permanent(0), odd] } } } });
    const status = await screen.findByText(/^Shown as unknown:/);
    expect(status.textContent).toContain(reason);
    openCard(/Long-term Memory/);
    expect(block(0)).toBeTruthy();
    expect(document.body.textContent).not.toContain('NaN');
  });

  it('a listing that says success: false lists no blocks and shows its error', async () => {
    show({ replies: { get_velm_blocks: { result: { success: false, error: 'store locked', session_blocks: [session(1)], permanent_blocks: [permanent(0)] } } } });
    expect((await screen.findByRole('alertdialog', { name: 'Failed to load blocks' })).textContent).toContain('store locked');
    expect(document.querySelectorAll('[data-block]')).toHaveLength(0);
  });

  it.each([
    [0.857, 86],
    [92, 92],
    [150, 100],
    [undefined, 0],
  ])('relevance %s shows %d percent', (score, figure) => expect(matchPercent(score)).toBe(figure));
});

describe('block browser with the chain-state cache', () => {
  beforeEach(() => {
    vi.spyOn(window, 'alert').mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  const preview = (anchors: number) => ({
    active_context: { genesis_identity: { name: 'Nova' }, stats: { total_anchors: anchors }, skills: { totals: { total_xp: 5 } }, relationships: { count: 0 } },
    short_term_memory: {
      estimated_tokens: 1500,
      session: { count: 0, blocks: [] },
      semantic_recalls: { count: 2, blocks: [{ block_number: 1, block_type: 'MESSAGE', relevance_score: 0.9 }, { block_number: 99, block_type: 'MESSAGE' }] },
      recent_permanent: { count: 0, blocks: [] },
    },
  });

  function api(data: ReturnType<typeof preview>, version = 0): ChainStateApi {
    return {
      getChainState: () => data,
      loadChainState: vi.fn(async () => data),
      invalidateCache: () => undefined,
      updateCache: () => undefined,
      isLoading: () => false,
      startWatching: async () => undefined,
      stopWatching: async () => undefined,
      cacheVersion: version,
      lastEvent: null,
    };
  }

  it('a memory count that did not read is unknown on the short-term card and on its System State row', async () => {
    installFakeBridge({ replies: { get_velm_blocks: listing([], [permanent(0)]) } });
    const data = preview(1);
    const odd = { ...data, short_term_memory: { ...data.short_term_memory, semantic_recalls: { count: 'lots', blocks: [] } } };
    const value = api(odd as unknown as ReturnType<typeof preview>);
    render(
      <ChainStateContext.Provider value={value}>
        <BlockBrowser selectedVelms={[velm('nova')]} userId="ada" password="pw" isActive onReload={() => undefined} />
      </ChainStateContext.Provider>,
    );
    await waitFor(() => expect(screen.getByRole('button', { name: /Short-term Memory/ }).textContent).toContain('unknown'));
    fireEvent.click(screen.getByRole('button', { name: /System State/ }));
    expect(document.querySelector('[data-section="recalled"] .row-badge')!.textContent).toBe('unknown');
  });

  it('shows the System State panel, opens a section, and takes new section data when the cache changes', async () => {
    const fake = installFakeBridge({ replies: { get_velm_blocks: listing([], [permanent(0), permanent(1)]) } });
    const first = api(preview(1));
    const tree = (value: ChainStateApi, isActive = true) => (
      <ChainStateContext.Provider value={value}>
        <BlockBrowser selectedVelms={[velm('nova')]} userId="ada" password="pw" isActive={isActive} onReload={() => undefined} />
      </ChainStateContext.Provider>
    );
    const { rerender } = render(tree(first));
    await waitFor(() => expect(first.loadChainState).toHaveBeenCalledWith('nova', false));
    expect(screen.getByTestId('token-badge').textContent).toBe('~1.5K tokens');
    fireEvent.click(screen.getByRole('button', { name: /System State/ }));
    fireEvent.click(document.querySelector('[data-section="stats"]')!);
    expect(screen.getByRole('region', { name: 'Stats' }).textContent).toContain('Total Anchors1');

    // A recalled block that the permanent list lacks does nothing; a known one is shown.
    await waitFor(() => expect(screen.getByRole('button', { name: /Long-term Memory/ }).textContent).toContain('2 blocks'));
    openCard(/Short-term Memory/);
    openCard(/Recalled Memories/);
    fireEvent.click(block(99));
    expect(screen.getByRole('region', { name: 'Stats' })).toBeTruthy();
    fireEvent.click(block(1));
    expect(document.querySelector('.detail-header')!.textContent).toContain('Block #1');
    fireEvent.click(document.querySelector('[data-section="stats"]')!);

    // The cache changed: the section takes its new data without a context call of its own.
    const second = api(preview(4), 1);
    rerender(tree(second));
    await waitFor(() => expect(screen.getByRole('region', { name: 'Stats' }).textContent).toContain('Total Anchors4'));
    expect(second.loadChainState).not.toHaveBeenCalled();
    expect(fake.callsOf('get_velm_blocks').length).toBeGreaterThanOrEqual(2);
  });
});
