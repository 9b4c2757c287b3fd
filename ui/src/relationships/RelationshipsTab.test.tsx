import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge } from '../shell/fakeBridge';
import { settle, velm } from '../test/fixtures';
import { relationship } from './testing';
import { RelationshipsTab } from './RelationshipsTab';

vi.mock('./graph/RelationshipNetworkGraph', () => ({
  default: (p: { relationships: { entity_id: string }[]; onNodeClick(id: string): void }) => (
    <div data-testid="graph">
      {p.relationships.map((r) => (
        <button key={r.entity_id} type="button" onClick={() => p.onNodeClick(r.entity_id)}>
          node {r.entity_id}
        </button>
      ))}
    </div>
  ),
}));

const NOVA = velm('nova');
const ORION = velm('orion');

describe('relationships tab', () => {
  it('drops the reply for a velm no longer shown, and shows one node per entity', async () => {
    let release: (v: unknown) => void = () => undefined;
    installFakeBridge({
      fallback: { result: { success: true } },
      handlers: {
        get_velm_relationships: (args) =>
          args.velmId === 'nova'
            ? new Promise((r) => (release = r))
            : { success: true, stats: null, relationships: [relationship('x', { entity_name: 'Xavier' }), relationship('x'), relationship('y', { status: 'rival' })] },
      },
    });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    const view = render(<RelationshipsTab velms={[NOVA, ORION]} velm={NOVA} />);
    view.rerender(<RelationshipsTab velms={[NOVA, ORION]} velm={ORION} />);
    await screen.findByText('⚔️ Rivals (1)');
    await act(async () => release({ success: true, stats: null, relationships: [relationship('stale', { entity_name: 'Stale' })] }));
    expect(screen.queryByText(/Stale/)).toBeNull();
    expect(screen.getByText('💚 Friends (1)')).toBeTruthy();
    expect(screen.getByText('Offline')).toBeTruthy();
    fireEvent.click(screen.getByText('🌐 Network'));
    expect((await screen.findByTestId('graph')).textContent).toBe('node xnode y');
    // A node opens exactly its card in the grid.
    fireEvent.click(screen.getByText('node y'));
    await screen.findByText('Show Detailed Metrics');
    expect(document.querySelectorAll('.rel-card-body').length).toBe(1);
  });

  it('asks for each timeline once per velm and entity, also when a reply had no points', async () => {
    const b = installFakeBridge({
      fallback: { result: { success: true } },
      handlers: {
        get_velm_relationships: () => ({ success: true, stats: null, relationships: [relationship('x'), relationship('y')] }),
        get_relationship_timeline: (a) => ({ success: true, timeline: a.entityId === 'y' ? [{ block_number: 1, timestamp: 1760000000, trust: 1, compatibility: 2, friendship: 0, affection: 0 }] : [] }),
      },
    });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    const view = render(<RelationshipsTab velms={[NOVA, ORION]} velm={NOVA} />);
    await screen.findByText('💚 Friends (2)');
    await waitFor(() => expect(b.callsOf('get_relationship_timeline').length).toBe(2));
    view.rerender(<RelationshipsTab velms={[NOVA, ORION]} velm={ORION} />);
    await waitFor(() => expect(b.callsOf('get_relationship_timeline').length).toBe(4));
    view.rerender(<RelationshipsTab velms={[NOVA, ORION]} velm={NOVA} />);
    await screen.findByText('💚 Friends (2)');
    await settle();
    expect(b.callsOf('get_relationship_timeline').map((c) => `${c.args.velmId}/${c.args.entityId}`)).toEqual(['nova/x', 'nova/y', 'orion/x', 'orion/y']);
  });

  it("asks no timeline of a newly shown velm with the previous velm's entities", async () => {
    const PEND = velm('pend', { nft_category_id: 'pending_minting' });
    let releasePend: (v: unknown) => void = () => undefined;
    const b = installFakeBridge({
      fallback: { result: { success: true } },
      handlers: {
        get_velm_relationships: (a) =>
          a.velmId === 'nova'
            ? { success: true, stats: null, relationships: ['a', 'b', 'c', 'd', 'e'].map((id) => relationship(id)) }
            : new Promise((r) => (releasePend = r)),
        get_relationship_timeline: () => new Promise(() => undefined),
      },
    });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    const view = render(<RelationshipsTab velms={[NOVA, PEND]} velm={NOVA} />);
    await screen.findByText('💚 Friends (5)');
    await waitFor(() => expect(b.callsOf('get_relationship_timeline')).toHaveLength(5));
    view.rerender(<RelationshipsTab velms={[NOVA, PEND]} velm={PEND} />);
    // Nova's list is gone at once, and asks nothing for Pend.
    expect(screen.queryByText('💚 Friends (5)')).toBeNull();
    await waitFor(() => expect(b.callsOf('get_velm_relationships').at(-1)?.args.velmId).toBe('pend'));
    await settle();
    expect(b.callsOf('get_relationship_timeline').filter((c) => c.args.velmId === 'pend')).toEqual([]);
    // Pend's own list: a shared entity gets its own timeline for Pend.
    await act(async () => releasePend({ success: true, stats: null, relationships: [relationship('c'), relationship('z')] }));
    await screen.findByText('💚 Friends (2)');
    await waitFor(() => expect(b.callsOf('get_relationship_timeline').filter((c) => c.args.velmId === 'pend').map((c) => c.args.entityId)).toEqual(['c', 'z']));
    expect(b.callsOf('get_relationship_timeline').map((c) => `${c.args.velmId}/${c.args.entityId}`).slice(0, 5)).toEqual(['nova/a', 'nova/b', 'nova/c', 'nova/d', 'nova/e']);
  });

  it('shows the error of a refused load', async () => {
    installFakeBridge({ fallback: { result: { success: true } }, replies: { get_velm_relationships: { result: { success: false, error: 'Velm locked' } } } });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    render(<RelationshipsTab velms={[NOVA]} velm={NOVA} />);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Velm locked'));
  });

  it("the overrides opened from a card's clearance menu by keyboard and closed with Escape give the focus back to that card's Clearance button", async () => {
    installFakeBridge({
      fallback: { result: { success: true } },
      handlers: { get_velm_relationships: () => ({ success: true, stats: null, relationships: [relationship('x'), relationship('y'), relationship('z')] }) },
    });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    render(<RelationshipsTab velms={[NOVA]} velm={NOVA} />);
    await screen.findByText('💚 Friends (3)');
    for (const head of [...document.querySelectorAll<HTMLElement>('.rel-card-head')]) fireEvent.click(head);
    const card = await waitFor(() => document.querySelector<HTMLElement>('.rel-card[data-entity="y"] .rel-clearance-button')!);
    card.focus();
    fireEvent.click(card);
    // The menu takes the focus; the arrow keys reach its last row, Enter there opens the overrides.
    const menu = await screen.findByRole('menu');
    await waitFor(() => expect(menu.contains(document.activeElement)).toBe(true));
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    expect(document.activeElement!.textContent).toContain('Customize overrides...');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    fireEvent.click(document.activeElement!);
    expect(screen.queryByRole('menu')).toBeNull();
    await screen.findByRole('dialog', { name: 'Clearance Overrides' });
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Clearance Overrides' })).toBeNull());
    expect(document.activeElement).toBe(card);
  });

  it('Escape closes the clearance menu alone, with the focus back on its button', async () => {
    installFakeBridge({
      fallback: { result: { success: true } },
      handlers: { get_velm_relationships: () => ({ success: true, stats: null, relationships: [relationship('x')] }) },
    });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    render(<RelationshipsTab velms={[NOVA]} velm={NOVA} />);
    await screen.findByText('💚 Friends (1)');
    fireEvent.click(document.querySelector<HTMLElement>('.rel-card-head')!);
    const button = await waitFor(() => document.querySelector<HTMLElement>('.rel-clearance-button')!);
    fireEvent.click(button);
    const menu = await screen.findByRole('menu');
    await waitFor(() => expect(menu.contains(document.activeElement)).toBe(true));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});
