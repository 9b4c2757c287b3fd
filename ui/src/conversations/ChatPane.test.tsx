import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { registerSlot } from '../shell/slots';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import { useTabStore } from '../shell/TabStore';
import type { Velm } from '../shell/generated/commands';
import { useVelmStore } from '../shell/VelmStore';
import { velm } from '../test/fixtures';
import ChatPane, { recallTime } from './ChatPane';
import type { ChatInterfaceProps } from './ChatScreens';
import { useChatStore } from './ChatStore';
import type { P2PConversationViewProps } from '../shell/slotProps';

// The chat itself is a stand-in: capture what the pane hands it.
const captured: { chat?: ChatInterfaceProps } = {};
vi.mock('./ChatScreens', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./ChatScreens')>()),
  ChatInterface: (props: ChatInterfaceProps) => {
    captured.chat = props;
    return null;
  },
}));

const VELMS = [velm('nova'), velm('orion'), velm('vega', { favorite_color: '' })];

function renderFrame(config: FakeBridgeConfig = {}, velms: Velm[] = VELMS) {
  const fake = installFakeBridge(config);
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  useVelmStore.setState({ velms, loadedFor: 'ada' });
  render(<ChatPane />);
  return { fake };
}

/** A click on a velm in the roster, with or without Ctrl. */
function select(velmId: string, ctrl = false) {
  act(() => useTabStore.getState().toggleSelection(velmId, ctrl, false));
}

describe('chat pane', () => {
  it('"Recall Last" adds the summary for the chat velm and then disappears', async () => {
    const { fake } = renderFrame({
      replies: {
        recall_last_context: { result: { success: true, content: 'We talked.', block_type: 'SUMMARY', timestamp: '2026-02-02T10:00:00Z' } },
      },
    });
    act(() => useTabStore.getState().switchTabAndSelect('dashboard', 'orion'));
    fireEvent.click(screen.getByRole('button', { name: 'Recall Last' }));
    await waitFor(() => expect(useChatStore.getState().messagesByVelm.orion).toHaveLength(1));
    const message = useChatStore.getState().messagesByVelm.orion[0];
    expect(message).toMatchObject({
      sender: 'velm',
      velmName: 'Orion',
      content: '📋 *Last session summary:*\n\nWe talked.',
      timestamp: '2026-02-02T10:00:00Z',
    });
    expect(message.id).toMatch(/^recalled-\d+$/);
    expect(fake.callsOf('recall_last_context')[0].args).toEqual({ userId: 'ada', velmId: 'orion', password: 'secret' });
    expect(screen.queryByRole('button', { name: 'Recall Last' })).toBeNull();
  });

  it('offers "Recall Last" only with exactly one velm selected', () => {
    renderFrame();
    act(() => useTabStore.getState().setCurrentTab('dashboard'));
    expect(screen.queryByRole('button', { name: 'Recall Last' })).toBeNull();
    select('nova');
    expect(screen.getByRole('button', { name: 'Recall Last' })).toBeTruthy();
    select('orion', true);
    expect(screen.queryByRole('button', { name: 'Recall Last' })).toBeNull();
  });

  it('P2P mode fetches the connections of the first selected velm in list order, else the first velm', async () => {
    const shown: P2PConversationViewProps[] = [];
    const unregister = registerSlot('p2p-conversation-view', (props) => {
      shown.push(props);
      return <div data-testid="p2p-view" />;
    });
    const { fake } = renderFrame({ replies: { get_connections: { result: { success: true, connections: [{ id: 1 }] } } } });
    act(() => useTabStore.getState().setCurrentTab('dashboard'));
    fireEvent.click(screen.getByRole('button', { name: 'P2P Network' }));
    await waitFor(() => expect(fake.callsOf('get_connections')).toHaveLength(1));
    expect(fake.callsOf('get_connections')[0].args).toEqual({ userId: 'ada', velmId: 'nova' });
    select('vega');
    select('orion', true);
    await waitFor(() => expect(fake.callsOf('get_connections').at(-1)?.args.velmId).toBe('orion'));
    // The view of the peer feature fills the slot with the chat velms, all velms and the connections.
    await waitFor(() => expect(shown.at(-1)?.connections).toEqual([{ id: 1 }]));
    expect(shown.at(-1)).toMatchObject({ mode: 'p2p', selectedVelms: [VELMS[1], VELMS[2]], velms: VELMS });
    // Back in Local mode the view stays mounted, hidden.
    expect(screen.getByRole('button', { name: 'P2P Network', pressed: true })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Local' }));
    expect(screen.getByRole('button', { name: 'Local', pressed: true })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'P2P Network', pressed: false })).toBeTruthy();
    expect(screen.getByTestId('p2p-view').closest('.chat-body')!.className).toContain('is-hidden');
    unregister();
  });
});

describe('model change from the chat', () => {
  it('replaces the model only when it differs', () => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    renderFrame({}, [velm('nova', { voice_model: 'openai:alloy' }), velm('orion')]);
    act(() => captured.chat!.onModelChange('orion', 'gpt-5'));
    expect(useVelmStore.getState().velms.map((v) => v.ai_model)).toEqual(['gpt-4o-mini', 'gpt-5']);
    expect(console.log).toHaveBeenCalledWith('Model of Orion changed from gpt-4o-mini to gpt-5');
    vi.mocked(console.log).mockClear();
    act(() => captured.chat!.onModelChange('orion', 'gpt-5'));
    expect(console.log).not.toHaveBeenCalled();
  });
});

describe('recalled times', () => {
  it.each([
    [1700000000, new Date(1700000000 * 1000)],
    [1700000000123, new Date(1700000000123)],
    ['2026-02-02T10:00:00Z', '2026-02-02T10:00:00Z'],
  ])('%s', (value, shown) => expect(recallTime(value)).toEqual(shown));
});
