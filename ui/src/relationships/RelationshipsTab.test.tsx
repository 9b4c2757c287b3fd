import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge } from '../shell/fakeBridge';
import { velm } from '../test/fixtures';
import { relationship } from './testing';
import { RelationshipsTab } from './RelationshipsTab';

vi.mock('./graph/RelationshipNetworkGraph', () => ({
  default: (p: { relationships: { entity_id: string }[] }) => <div data-testid="graph">{p.relationships.map((r) => r.entity_id).join(',')}</div>,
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
    expect((await screen.findByTestId('graph')).textContent).toBe('x,y');
  });

  it('shows the error of a refused load', async () => {
    installFakeBridge({ fallback: { result: { success: true } }, replies: { get_velm_relationships: { result: { success: false, error: 'Velm locked' } } } });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    render(<RelationshipsTab velms={[NOVA]} velm={NOVA} />);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Velm locked'));
  });
});
