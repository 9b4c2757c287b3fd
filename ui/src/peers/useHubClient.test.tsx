// The hook's client lives as long as its component: connected shows as state, and the socket
// closes when the component goes away.
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { configureHub, resetHubSettings } from './hubSettings';
import { startHubSimulator } from '../../../tests/display/hub_simulator.mjs';
import type { HubSimulator } from '../../../tests/display/hub_simulator.mjs';
import { useHubClient } from './useHubClient';

let sim: HubSimulator;

beforeEach(async () => {
  sim = await startHubSimulator();
  configureHub(sim.url);
});

afterEach(async () => {
  await sim.close();
  resetHubSettings();
});

function Probe() {
  const { client, connected } = useHubClient();
  return (
    <button onClick={() => client.connect('s1', { commitment: 'c-own', remoteParticipants: [] })}>
      {connected ? 'connected' : 'not connected'}
    </button>
  );
}

async function until(what: string, ok: () => boolean, ms = 20_000): Promise<void> {
  const end = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
}

it('shows the connected flag and closes the socket on unmount', async () => {
  const view = render(<Probe />);
  expect(screen.getByRole('button').textContent).toBe('not connected');
  act(() => screen.getByRole('button').click());
  await until('connected', () => screen.getByRole('button').textContent === 'connected');
  expect(sim.openSockets()).toBe(1);
  view.unmount();
  await until('the socket closed', () => sim.openSockets() === 0);
});
