import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { SkillDetailsPanel } from './SkillDetailsPanel';
import { buildDefaultSkills, categoryById, type SkillRecord } from './skillTree';

function list(change: Record<string, Partial<SkillRecord>> = {}): SkillRecord[] {
  return buildDefaultSkills().map((s) => (change[s.id] ? { ...s, ...change[s.id] } : s));
}

function show(id: string, skills: SkillRecord[], config: FakeBridgeConfig = {}, signedIn = true) {
  const fake = installFakeBridge(config);
  if (signedIn) useAuthStore.getState().login('ada', '/data/ada', 'secret');
  const onUnlocked = vi.fn();
  const skill = skills.find((s) => s.id === id)!;
  render(<SkillDetailsPanel skill={skill} category={categoryById(skill.category)} allSkills={skills} velmId="nova" onClose={() => undefined} onSkillUnlocked={onUnlocked} />);
  return { fake, onUnlocked };
}

describe('skill details panel', () => {
  it.each([
    ['a planet whose sun has 99.5 XP', 'pattern_recognition', { ai_reasoning: { xp: 99.5 } }, 'Need 0.5 more XP in AI Reasoning', true],
    ['a planet whose sun has 100 XP', 'pattern_recognition', { ai_reasoning: { xp: 100 } }, '🔓 Unlock This Skill', false],
    ['a moon whose planet is locked', 'trend_detection', {}, 'Unlock Pattern Recognition first', true],
    ['a moon whose planet is open with 50 XP', 'trend_detection', { pattern_recognition: { unlocked: true, xp: 50 } }, '🔓 Unlock This Skill', false],
  ])('%s', (_, id, change, text, disabled) => {
    show(id, list(change as Record<string, Partial<SkillRecord>>));
    const button = screen.getByRole('button', { name: text }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
  });

  it.each([
    ['a locked sun', 'coding', list({ coding: { unlocked: false } })],
    ['a moon whose parent is missing', 'trend_detection', list({ trend_detection: { parentSkill: 'gone' } })],
  ])('%s has no unlock button', (_, id, skills) => {
    show(id, skills);
    expect(screen.getByText('This skill should be unlocked by default.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Unlock/ })).toBeNull();
  });

  it('unlocks, showing "Unlocking..." while the call runs, then reports to the tab', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const { fake, onUnlocked } = show('pattern_recognition', list({ ai_reasoning: { xp: 120 } }), {
      handlers: { unlock_skill: () => new Promise((ok) => (answer = ok)) },
    });
    fireEvent.click(screen.getByRole('button', { name: '🔓 Unlock This Skill' }));
    expect((screen.getByRole('button', { name: 'Unlocking...' }) as HTMLButtonElement).disabled).toBe(true);
    expect(fake.callsOf('unlock_skill')[0].args).toEqual({ userId: 'ada', velmId: 'nova', skillId: 'pattern_recognition' });
    await act(async () => answer({ success: true }));
    expect(onUnlocked).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: '🔓 Unlock This Skill' })).toBeTruthy();
  });

  it('shows a refusal and changes nothing', async () => {
    const { onUnlocked } = show('pattern_recognition', list({ ai_reasoning: { xp: 120 } }), {
      replies: { unlock_skill: { result: { success: false, error: 'Prerequisite not met' } } },
    });
    fireEvent.click(screen.getByRole('button', { name: '🔓 Unlock This Skill' }));
    await screen.findByText('Could not unlock the skill: Prerequisite not met');
    expect(onUnlocked).not.toHaveBeenCalled();
  });

  it('logs a failed call and makes the button usable again', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { onUnlocked } = show('pattern_recognition', list({ ai_reasoning: { xp: 120 } }), { replies: { unlock_skill: { error: 'Sidecar not ready' } } });
    fireEvent.click(screen.getByRole('button', { name: '🔓 Unlock This Skill' }));
    await act(async () => undefined);
    expect(log).toHaveBeenCalledWith('Failed to unlock skill:', 'Sidecar not ready');
    expect(onUnlocked).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: '🔓 Unlock This Skill' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('does nothing without a user', () => {
    const { fake } = show('pattern_recognition', list({ ai_reasoning: { xp: 120 } }), {}, false);
    fireEvent.click(screen.getByRole('button', { name: '🔓 Unlock This Skill' }));
    expect(fake.callsOf('unlock_skill')).toHaveLength(0);
  });

  it('shows evidence, an unknown tier and mastery', () => {
    show('trend_detection', list({
      trend_detection: { tier: 'legend', level: 100, unlocked: true, evidence: ['block-7', { block_id: 'block-9', description: 'spotted it', xp_gained: 2.25 }] },
    }));
    expect(screen.getByText('Evidence (2)')).toBeTruthy();
    expect(screen.getByText('block-7')).toBeTruthy();
    expect(screen.getByText('+2.3 XP')).toBeTruthy();
    expect(screen.getAllByText('legend')[0].style.color).toBe('rgb(136, 136, 136)');
    expect(screen.getByText('Mastered!')).toBeTruthy();
    expect(screen.queryByText('Reward')).toBeNull();
    expect(screen.queryByText(/Tool unlocked/)).toBeNull();
  });
});
