import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { relationship } from '../testing';
import type { TraitScore } from '../../shell/generated/commands';
import { DEFAULT_CLEARANCE_PROFILES } from '../tables';
import { ClearanceOverridesDialog } from './ClearanceOverridesDialog';
import { ClearanceSelector } from './ClearanceSelector';
import { MetricBar, MetricGroup } from './Metrics';
import { RelationshipCard } from './RelationshipCard';
import { RelationshipTraitsSection } from './Traits';

afterEach(() => vi.restoreAllMocks());

const ids = { entityId: 'e1', velmId: 'nova', userId: 'ada', password: 'pw' };

describe('metrics', () => {
  it('caps the bar at 100 % and shows the average only while closed', () => {
    render(<MetricBar value={130} color="#f00" />);
    expect(screen.getByTestId('metric-fill').style.width).toBe('100%');
    render(<MetricGroup title="T" icon="i" metrics={[10, 20, 35].map((v, k) => ({ key: `k${k}`, label: `L${k}`, value: v, color: '#000' }))} />);
    expect(screen.getByText('avg: 22')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { expanded: false }));
    expect(screen.queryByText('avg: 22')).toBeNull();
    expect(screen.getByText('35/100')).toBeTruthy();
  });

  it('draws nothing for an empty group', () => {
    const { container } = render(<MetricGroup title="T" icon="i" metrics={[]} />);
    expect(container.innerHTML).toBe('');
  });
});

/** The dialog inside a host that passes fresh arrays on every render and applies what is saved. */
function Host({ grants, denials, onSaved }: { grants: string[]; denials: string[]; onSaved: (g: string[], d: string[]) => void }) {
  const [tick, setTick] = useState(0);
  const [saved, setSaved] = useState({ grants, denials });
  return (
    <>
      <button type="button" onClick={() => setTick(tick + 1)}>rerender</button>
      <div data-testid="shown">{JSON.stringify(saved)}</div>
      <ClearanceOverridesDialog
        isOpen
        entityName="Orion"
        currentProfile="social"
        currentFieldGrants={[...saved.grants]}
        currentFieldDenials={[...saved.denials]}
        onClose={() => undefined}
        onSave={(_, g, d) => {
          setSaved({ grants: g, denials: d });
          onSaved(g, d);
        }}
        {...ids}
      />
    </>
  );
}

const box = (section: string, label: string) =>
  [...screen.getByRole('region', { name: section }).querySelectorAll('label')].find((l) => l.textContent === label)!.querySelector('input')!;

describe('clearance overrides', () => {
  it('keeps a field in one list only and keeps the ticks across renders of the host', () => {
    installFakeBridge();
    render(<Host grants={[]} denials={[]} onSaved={() => undefined} />);
    fireEvent.click(box('Extra access', 'Email'));
    fireEvent.click(screen.getByText('rerender'));
    expect(box('Extra access', 'Email').checked).toBe(true);
    fireEvent.click(box('Restricted', 'Email'));
    expect(box('Extra access', 'Email').checked).toBe(false);
    expect(box('Restricted', 'Email').checked).toBe(true);
  });

  it('sends an emptied list as [] and shows the lists the reply reports', async () => {
    const fake = installFakeBridge({
      replies: { set_relationship_clearance: { result: { success: true, clearance_profile: 'social', field_grants: [], field_denials: ['medical'] } } },
    });
    const onSaved = vi.fn();
    render(<Host grants={['email', 'custom_key']} denials={[]} onSaved={onSaved} />);
    fireEvent.click(box('Extra access', 'Email'));
    fireEvent.click(screen.getByText('Save Changes'));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(fake.callsOf('set_relationship_clearance')[0].args).toEqual({
      userId: 'ada', velmId: 'nova', entityId: 'e1', profile: 'social', password: 'pw', fieldGrants: ['custom_key'], fieldDenials: [],
    });
    expect(JSON.parse(screen.getByTestId('shown').textContent!)).toEqual({ grants: [], denials: ['medical'] });
  });

  it('stays open with the error of a refused save', async () => {
    installFakeBridge({ replies: { set_relationship_clearance: { result: { success: false, error: 'Entity not found' } } } });
    const onSaved = vi.fn();
    render(<Host grants={[]} denials={[]} onSaved={onSaved} />);
    fireEvent.click(screen.getByText('Save Changes'));
    expect(await screen.findByText('Entity not found')).toBeTruthy();
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByText('🔐 Clearance Overrides')).toBeTruthy();
  });
});

function selector(config: FakeBridgeConfig, extra: Partial<Parameters<typeof ClearanceSelector>[0]> = {}) {
  const fake = installFakeBridge(config);
  const onChange = vi.fn();
  const onAdvanced = vi.fn();
  render(<ClearanceSelector currentProfile="public" profiles={DEFAULT_CLEARANCE_PROFILES} onClearanceChange={onChange} onOpenAdvanced={onAdvanced} {...ids} {...extra} />);
  return { fake, onChange, onAdvanced };
}

describe('clearance selector', () => {
  it('offers the seven profiles in order and sends the chosen one', async () => {
    const { fake, onChange } = selector({ replies: { set_relationship_clearance: { result: { success: true } } } });
    fireEvent.click(screen.getByRole('button', { name: /Minimal/ }));
    expect(screen.getAllByRole('menuitem').map((b) => b.textContent)).toEqual([
      '🚫NoneNo access to owner information', '🌐MinimalName and occupation only✓', '💼LimitedWork-related information',
      '🎉StandardSocial and casual information', '🤝ExtendedExtended personal details', '💚FullNearly full access',
      '❤️CompleteComplete access to all information', '⚙️Customize overrides...',
    ]);
    fireEvent.click(screen.getByRole('menuitem', { name: /Standard/ }));
    await waitFor(() => expect(onChange).toHaveBeenCalledWith('social'));
    expect(fake.callsOf('set_relationship_clearance')[0].args).toEqual({ userId: 'ada', velmId: 'nova', entityId: 'e1', profile: 'social', password: 'pw' });
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('sends nothing for the current profile, and shows a refusal without changing', async () => {
    const { fake, onChange } = selector({ replies: { set_relationship_clearance: { result: { success: false, error: 'locked' } } } });
    fireEvent.click(screen.getByRole('button', { name: /Minimal/ }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Minimal/ }));
    expect(fake.calls).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: /Minimal/ }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Full/ }));
    expect(await screen.findByText('locked')).toBeTruthy();
    expect(onChange).not.toHaveBeenCalled();
  });

  it('does not open without a password, and shows an unknown profile with 🚫', () => {
    selector({}, { disabled: true, currentProfile: 'custom' });
    const chip = screen.getByRole('button', { name: /Custom/ });
    expect(chip.textContent).toBe('🚫 Custom');
    fireEvent.click(chip);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

const scores: Record<string, TraitScore> = { kind: { score: 80, is_confident: true }, petty: { score: 60, is_confident: true } };

function traits(config: FakeBridgeConfig, disabled = false) {
  const fake = installFakeBridge(config);
  const onOverride = vi.fn();
  function Section() {
    const [overrides, setOverrides] = useState<Record<string, boolean>>({});
    return (
      <RelationshipTraitsSection traitScores={scores} traitDefinitions={{}} manualOverrides={overrides} disabled={disabled}
        onTraitOverride={(t, v) => { onOverride(t, v); setOverrides((o) => ({ ...o, [t]: v })); }} {...ids} />
    );
  }
  render(<Section />);
  return { fake, onOverride };
}

describe('traits section', () => {
  it('keeps a trait the shell refuses to hide, with a notice', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => undefined);
    const { fake, onOverride } = traits({});
    fireEvent.click(screen.getByRole('button', { name: 'Hide Kind' }));
    expect(await screen.findByText('Hiding traits is not available yet; the trait stays shown.')).toBeTruthy();
    expect(onOverride).not.toHaveBeenCalled();
    expect(screen.getByText('Kind')).toBeTruthy();
    expect(fake.callsOf('set_trait_override')[0].args).toEqual({ userId: 'ada', velmId: 'nova', entityId: 'e1', trait: 'kind', visible: false, password: 'pw' });
    expect(debug).toHaveBeenCalledWith('Trait override not yet implemented in backend:', 'Command set_trait_override not found');
  });

  it('hides a trait the backend accepts and counts it as hidden', async () => {
    traits({ replies: { set_trait_override: { result: { success: true } } } });
    fireEvent.click(screen.getByRole('button', { name: 'Hide Petty' }));
    expect(await screen.findByText('(1 hidden)')).toBeTruthy();
    expect(screen.queryByText('Petty')).toBeNull();
  });

  it('shows no hide buttons while disabled', () => {
    traits({}, true);
    expect(screen.queryByRole('button', { name: /Hide/ })).toBeNull();
    expect(screen.getByText('Kind')).toBeTruthy();
  });
});

describe('relationship card', () => {
  const base = {
    index: 0, velms: [], userId: 'ada', password: 'pw', timeline: null, profiles: DEFAULT_CLEARANCE_PROFILES, traitDefinitions: {}, velmId: 'nova',
    detailed: false, onToggleExpand: vi.fn(), onToggleDetailed: vi.fn(), onClearanceChange: vi.fn(), onTraitOverride: vi.fn(), onOpenOverrides: vi.fn(),
  };

  it('shows the owner card with its role and no traits section', () => {
    installFakeBridge();
    render(<RelationshipCard {...base} expanded relationship={relationship('ada', { status: 'owner', entity_type: 'human', entity_name: 'Ada' })} />);
    expect(screen.getByText('👑')).toBeTruthy();
    expect(screen.getByText('👤 You')).toBeTruthy();
    expect(screen.getByText('👑 Owner')).toBeTruthy();
    expect(screen.queryByText(/Traits/)).toBeNull();
  });

  it('toggles by its key and lists the grants and restrictions', () => {
    installFakeBridge();
    const onToggleExpand = vi.fn();
    render(<RelationshipCard {...base} index={2} expanded onToggleExpand={onToggleExpand}
      relationship={relationship('e1', { clearance_field_grants: ['email', 'phone'], clearance_field_denials: ['medical'] })} />);
    expect(screen.getByText('+ Extra access: email, phone')).toBeTruthy();
    expect(screen.getByText('- Restricted: medical')).toBeTruthy();
    expect(screen.getByText('No traits detected yet')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { expanded: true }));
    expect(onToggleExpand).toHaveBeenCalledWith('e1-2');
  });

  it('shows the detailed insights with the optional lines only when present', async () => {
    installFakeBridge();
    const now = 1_800_000_000;
    await act(async () => {
      render(<RelationshipCard {...base} expanded detailed now={now}
        relationship={{ ...relationship('e1', { first_contact: now - 45 * 86400, rivalry: 5 }), response_time_avg: 90, communication_style: 'unknown' }} />);
    });
    expect(screen.getByText('Duration: 1 month')).toBeTruthy();
    expect(screen.getByText('Avg Response: 2m')).toBeTruthy();
    expect(screen.queryByText(/Style:/)).toBeNull();
    expect(screen.queryByText(/Daily Interactions/)).toBeNull();
    expect(screen.getByText('Last Interaction: Never')).toBeTruthy();
    expect(screen.getByText('Negative Dynamics')).toBeTruthy();
  });
});
