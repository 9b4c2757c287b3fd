import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ActiveContext, ShortTermMemory } from '../../shell/generated/commands';
import { SystemStatePanel, type SystemStatePanelProps } from './SystemStatePanel';

const full: ActiveContext = {
  genesis_identity: { name: 'Nova' },
  velm_profile: { total_fields: 3 },
  owner_info: { total_fields: 5 },
  stats: { total_anchors: 1 },
  settings: { model_mode: 'REVOLVER' },
  skills: { totals: { total_xp: 420 } },
  relationships: { count: 2 },
  wallet: { balance_sats: 9999 },
  mood: { current_mood: 'very happy' },
  health: { overall_status: 'degraded' },
  session: { started: 1 },
  chain: { total_blocks: 1 },
};
const stm: ShortTermMemory = {
  estimated_tokens: 1500,
  session: { count: 1, blocks: [] },
  semantic_recalls: { count: 4, blocks: [] },
  recent_permanent: { count: 0, blocks: [] },
};

function show(props: Partial<SystemStatePanelProps> = {}) {
  const onSectionSelect = vi.fn();
  const view = render(<SystemStatePanel data={full} shortTermMemory={stm} onSectionSelect={onSectionSelect} {...props} />);
  return { onSectionSelect, ...view };
}

const open = () => fireEvent.click(screen.getByRole('button', { name: /System State/ }));
const row = (type: string) => document.querySelector(`[data-section="${type}"]`) as HTMLButtonElement | null;
const rowText = (type: string) => row(type)?.textContent ?? null;

describe('System State panel', () => {
  it('shows "Loading context..." while loading, even with data', () => {
    show({ loading: true });
    expect(screen.getByRole('status').textContent).toContain('Loading context...');
    expect(screen.queryByText('System State')).toBeNull();
  });

  it('shows nothing without data', () => {
    const { container } = show({ data: null });
    expect(container.innerHTML).toBe('');
  });

  it('starts folded with the token badge, then lists every row in order with its badge', () => {
    show();
    const badge = screen.getByTestId('token-badge');
    expect(badge.textContent).toBe('~1.5K tokens');
    expect(badge.className).toContain('tone-green');
    expect(badge.getAttribute('title')).toBe('1.2% of 128K context window');
    expect(row('identity')).toBeNull();
    open();
    const types = [...document.querySelectorAll('[data-section]')].map((e) => e.getAttribute('data-section'));
    expect(types).toEqual(['identity', 'velm_profile', 'owner_info', 'stats', 'settings', 'skills', 'relationships',
      'financial', 'mood', 'health', 'session', 'recalled', 'history', 'chain']);
    expect(rowText('velm_profile')).toBe("🪞Nova's Profile3▶");
    expect(rowText('stats')).toBe('📊Stats1 anchor▶');
    expect(rowText('settings')).toBe('⚙️SettingsRevolver▶');
    expect(rowText('skills')).toBe('🎯Skills420 XP▶');
    expect(rowText('financial')).toBe('💰Financial9999 sats▶');
    expect(rowText('mood')).toBe('😐MoodVery Happy▶');
    expect(rowText('health')).toContain('degraded');
    expect(row('health')!.querySelector('.row-badge')!.className).toContain('tone-yellow');
    expect(rowText('session')).toBe('⚡Session1 block▶');
    expect(rowText('recalled')).toBe('🔮Recalled4 blocks▶');
    expect(rowText('chain')).toBe('🔗Chain1 block▶');
    // The divider stands right before Session.
    expect(row('session')!.previousElementSibling?.textContent).toBe('memories');
  });

  it('hands the row\'s data on, and null when the selected row is picked again', () => {
    const { onSectionSelect, rerender } = show();
    open();
    fireEvent.click(row('settings')!);
    expect(onSectionSelect).toHaveBeenLastCalledWith({
      type: 'settings',
      title: 'Settings',
      icon: '⚙️',
      data: { model_mode: 'Revolver' },
    });
    fireEvent.click(row('session')!);
    expect(onSectionSelect).toHaveBeenLastCalledWith({
      type: 'session',
      title: 'Session',
      icon: '⚡',
      data: { started: 1, blocks: stm.session },
    });
    rerender(<SystemStatePanel data={full} shortTermMemory={stm} onSectionSelect={onSectionSelect} selectedSection="session" />);
    expect(rowText('session')).toBe('⚡Session1 block◀');
    expect(row('session')!.className).toContain('selected');
    fireEvent.click(row('session')!);
    expect(onSectionSelect).toHaveBeenLastCalledWith(null);
  });

  it('a thin preview: no wallet, mood, health or short-term memory, no skill or relationship totals', () => {
    const { onSectionSelect } = show({ data: { genesis_identity: {} }, shortTermMemory: null });
    expect(screen.queryByTestId('token-badge')).toBeNull();
    open();
    expect(row('financial')).toBeNull();
    expect(row('recalled')).toBeNull();
    expect(row('history')).toBeNull();
    expect(rowText('velm_profile')).toBe("🪞Velm's Profile0▶");
    expect(rowText('stats')).toBe('📊Stats▶');
    expect(rowText('settings')).toBe('⚙️SettingsManual▶');
    expect(rowText('skills')).toBe('🎯Skills0 XP▶');
    expect(rowText('relationships')).toBe('👥Relationships0▶');
    expect(rowText('session')).toBe('⚡Session▶');
    expect(rowText('chain')).toBe('🔗Chain▶');
    expect(row('mood')!.className).toContain('disabled');
    fireEvent.click(row('mood')!);
    fireEvent.click(row('health')!);
    expect(onSectionSelect).not.toHaveBeenCalled();
    fireEvent.click(row('settings')!);
    expect(onSectionSelect).toHaveBeenLastCalledWith(expect.objectContaining({ type: 'settings', data: null }));
  });

  it('a count that did not read shows as unknown on its row, and its row hands on the data as it came', () => {
    const odd = {
      genesis_identity: { name: 'Nova' },
      velm_profile: { total_fields: 'lots' },
      owner_info: { total_fields: {} },
      stats: { total_anchors: -1.5 },
      skills: { totals: { total_xp: 'lots' } },
      relationships: { count: {} },
      wallet: { balance_sats: 'lots' },
      chain: { total_blocks: -1.5 },
    };
    const oddStm = {
      estimated_tokens: 'lots',
      session: { count: 'lots', blocks: [] },
      semantic_recalls: { count: {}, blocks: [] },
      recent_permanent: { count: -1.5, blocks: [] },
    };
    const { onSectionSelect } = show({ data: odd, shortTermMemory: oddStm });
    expect(screen.queryByTestId('token-badge')).toBeNull();
    open();
    expect(rowText('velm_profile')).toBe("🪞Nova's Profileunknown▶");
    expect(rowText('owner_info')).toBe('👤Owner Infounknown▶');
    expect(rowText('stats')).toBe('📊Statsunknown▶');
    expect(rowText('skills')).toBe('🎯Skillsunknown XP▶');
    expect(rowText('relationships')).toBe('👥Relationshipsunknown▶');
    expect(rowText('financial')).toBe('💰Financialunknown▶');
    expect(rowText('session')).toBe('⚡Sessionunknown▶');
    expect(rowText('recalled')).toBe('🔮Recalledunknown▶');
    expect(rowText('history')).toBe('📚Historyunknown▶');
    expect(rowText('chain')).toBe('🔗Chainunknown▶');
    fireEvent.click(row('stats')!);
    expect(onSectionSelect).toHaveBeenLastCalledWith(expect.objectContaining({ type: 'stats', data: { total_anchors: -1.5 } }));
    fireEvent.click(row('history')!);
    expect(onSectionSelect).toHaveBeenLastCalledWith(expect.objectContaining({ type: 'history', data: oddStm.recent_permanent }));
  });

  it('the header takes the favourite colour and folds again', () => {
    show({ favoriteColor: '#ff0000' });
    const panel = screen.getByRole('region', { name: 'System State' });
    expect(panel.style.borderLeftColor).toBe('rgb(255, 0, 0)');
    open();
    expect(within(panel).getByText('▼')).toBeTruthy();
    open();
    expect(row('identity')).toBeNull();
  });
});
