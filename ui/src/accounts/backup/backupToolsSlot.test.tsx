import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { Slot } from '../../shell/slots';
import { installFakeBridge } from '../../shell/fakeBridge';
import './register';

afterEach(cleanup);

const labels = () => screen.getAllByRole('button').map((b) => [b.textContent, (b as HTMLButtonElement).disabled]);

it('the toolbar holds the backup buttons in their places while their code loads', async () => {
  installFakeBridge({});
  render(
    <div role="toolbar">
      <Slot name="dashboard-backup-tools" pinataConfigured={null} />
    </div>,
  );
  // At once: the same buttons, in the same order, not yet usable.
  expect(labels()).toEqual([
    ['☁ IPFS Backup', true],
    ['Backup', true],
    ['Restore', true],
  ]);
  await waitFor(() => expect((screen.getByRole('button', { name: 'Restore' }) as HTMLButtonElement).disabled).toBe(false));
  expect(labels()).toEqual([
    ['☁ IPFS Backup', false],
    ['Backup', false],
    ['Restore', false],
  ]);
});
