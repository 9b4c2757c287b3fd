// Rendering the dashboard with 1,000 velms (target: 200 ms a render). Run with `npm run bench`.
import { cleanup, render } from '@testing-library/react';
import { bench, describe } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge } from '../../shell/fakeBridge';
import { velm } from '../../test/fixtures';
import { DashboardTab } from '../DashboardTab';

const velms = Array.from({ length: 1000 }, (_, i) =>
  velm(`v${i}`, { ai_model: i % 2 ? 'claude-sonnet-4' : 'llama3.2', home_blockchain: 'bitcoincash', memory_blocks_count: i }),
);
installFakeBridge({ fallback: { pending: true } });
useAuthStore.getState().login('ada', '/data', 'secret');

const props = { velms, onCreateVelm: () => undefined, onEditVelm: () => undefined, onDeleteVelm: () => undefined, onUpdateVelm: async () => undefined };

describe('dashboard with 1,000 velms', () => {
  bench('grid', () => {
    render(<DashboardTab {...props} />);
    cleanup();
  }, { iterations: 5, warmupIterations: 1 });
});
