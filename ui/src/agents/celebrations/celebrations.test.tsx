import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../shell/fakeBridge';
import { CelebrationOverlay } from './CelebrationOverlay';
import { CELEBRATION_SETTINGS_KEY, CelebrationProvider, useCelebration, type CelebrationApi } from './CelebrationProvider';
import { makeParticles, shiftColor } from './Confetti';
import { RECIPES, resetAudioContext } from './sounds';
import { LEAVE_MS } from './useLeaving';

// An audio context that records the tones it is asked to play.
interface ToneRecord {
  type: string;
  frequency: number;
  gains: Array<[string, number, number]>;
  start: number;
  stop: number;
}
let tones: ToneRecord[] = [];
let contexts = 0;

class RecordingAudioContext {
  currentTime = 10;
  destination = {};
  constructor() {
    contexts++;
  }
  createOscillator() {
    const rec: ToneRecord = { type: 'sine', frequency: 0, gains: [], start: -1, stop: -1 };
    tones.push(rec);
    const osc = {
      set type(v: string) {
        rec.type = v;
      },
      frequency: { setValueAtTime: (f: number) => void (rec.frequency = f) },
      connect: () => undefined,
      start: (t: number) => void (rec.start = t),
      stop: (t: number) => void (rec.stop = t),
    };
    return osc;
  }
  createGain() {
    const rec = tones[tones.length - 1];
    const log = (kind: string) => (v: number, t: number) => void rec.gains.push([kind, v, t]);
    return { gain: { setValueAtTime: log('set'), linearRampToValueAtTime: log('ramp') }, connect: () => undefined };
  }
}

let api: CelebrationApi;
function Probe() {
  api = useCelebration();
  return null;
}

let fake: FakeBridge;
function mount() {
  fake = installFakeBridge();
  return render(
    <CelebrationProvider>
      <Probe />
      <CelebrationOverlay />
    </CelebrationProvider>,
  );
}

/** The element of a text that is on screen and not leaving (a leaving one stays for its animation). */
function shownText(text: string): HTMLElement | null {
  return screen.queryAllByText(text).find((el) => !el.closest('.is-leaving')) ?? null;
}

async function settle() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

const xp = (over: Record<string, unknown> = {}) => ({
  velm_id: 'nova',
  event_type: 'xp_gained',
  payload: {
    skill_id: 'coding', skill_name: 'Coding', skill_icon: '💻', category_color: '#FFD700', node_type: 'sun',
    xp_amount: 12.46, new_xp: 112.46, max_xp: 1000, previous_level: 2, new_level: 3, leveled_up: false, maxed_out: false, ...over,
  },
});

async function fire(payload: unknown) {
  act(() => fake.fire('chain-state-event', payload));
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
  tones = [];
  contexts = 0;
  resetAudioContext();
  (window as unknown as { AudioContext: unknown }).AudioContext = RecordingAudioContext;
  // jsdom draws nothing; the confetti's canvas is only looked for.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});

afterEach(() => {
  vi.useRealTimers();
  delete (window as unknown as { AudioContext?: unknown }).AudioContext;
});

describe('celebration settings', () => {
  it.each([
    [null, { enabled: true, sounds: true, reducedMotion: false }],
    ['{"sounds": false}', { enabled: true, sounds: false, confetti: true }],
    ['not json', { sounds: true }],
  ])('stored %j gives %j', async (stored, expected) => {
    if (stored) localStorage.setItem(CELEBRATION_SETTINGS_KEY, stored);
    mount();
    await settle();
    expect(api.settings).toMatchObject(expected);
    expect(localStorage.getItem(CELEBRATION_SETTINGS_KEY)).toBe(stored);
  });

  it('follows the system wish for reduced motion without storing it', async () => {
    let change: (e: { matches: boolean }) => void = () => undefined;
    window.matchMedia = vi.fn().mockReturnValue({ matches: true, addEventListener: (_: string, f: typeof change) => (change = f), removeEventListener: () => undefined });
    mount();
    await settle();
    expect(api.settings.reducedMotion).toBe(true);
    expect(localStorage.getItem(CELEBRATION_SETTINGS_KEY)).toBeNull();
    act(() => change({ matches: false }));
    expect(api.settings.reducedMotion).toBe(false);
    act(() => api.updateSettings({ confetti: false }));
    expect(JSON.parse(localStorage.getItem(CELEBRATION_SETTINGS_KEY)!)).toMatchObject({ confetti: false, reducedMotion: false, enabled: true });
    delete (window as { matchMedia?: unknown }).matchMedia;
  });

  it('fails outside a provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow('useCelebration must be used within a CelebrationProvider');
  });
});

describe('celebrations from chain-state events', () => {
  it('shows an XP toast with its sound and removes it after 3 s', async () => {
    mount();
    await settle();
    await fire(xp());
    expect(screen.getByText('+12.5 XP')).toBeTruthy();
    expect(screen.getByText('(112.5/1000)')).toBeTruthy();
    expect(screen.getByText('Level Up!')).toBeTruthy();
    expect(tones.map((t) => t.frequency)).toEqual([880, 1320]);
    const expected = [['set', 0, 10.03], ['ramp', 0.15, 10.04], ['ramp', 0, 10.15]] as const;
    tones[1].gains.forEach(([kind, v, t], i) => {
      expect(kind).toBe(expected[i][0]);
      expect(v).toBeCloseTo(expected[i][1]);
      expect(t).toBeCloseTo(expected[i][2]);
    });
    expect(tones[1].start).toBeCloseTo(10.03);
    expect(tones[1].stop).toBeCloseTo(10.15);
    act(() => vi.advanceTimersByTime(2999));
    expect(screen.queryByText('+12.5 XP')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(shownText('+12.5 XP')).toBeNull();
  });

  it('shows no badge for a rise from level 0', async () => {
    mount();
    await settle();
    await fire(xp({ previous_level: 0, new_level: 1 }));
    expect(screen.queryByText('Level Up!')).toBeNull();
  });

  it('keeps the newest five of seven toasts, each gone 3 s after it came', async () => {
    mount();
    await settle();
    for (let i = 1; i <= 7; i++) {
      await fire(xp({ skill_name: `Skill ${i}` }));
      act(() => vi.advanceTimersByTime(100));
    }
    const names = () => [...document.querySelectorAll('.xp-toast:not(.is-leaving) .xp-toast-name')].map((n) => n.textContent);
    expect(api.xpGains).toHaveLength(7);
    expect(names()).toEqual(['Skill 3', 'Skill 4', 'Skill 5', 'Skill 6', 'Skill 7']);
    act(() => vi.advanceTimersByTime(3050 - 700));
    expect(names()).toEqual(['Skill 3', 'Skill 4', 'Skill 5', 'Skill 6', 'Skill 7']);
    expect(api.xpGains).toHaveLength(6);
    act(() => vi.advanceTimersByTime(300));
    expect(names()).toEqual(['Skill 5', 'Skill 6', 'Skill 7']);
  });

  it('turns a mastery into one toast and one mastery modal with its recipe', async () => {
    mount();
    await settle();
    await fire(xp({ leveled_up: true, maxed_out: true, new_level: 100 }));
    expect(document.querySelectorAll('.xp-toast')).toHaveLength(1);
    const modal = screen.getByRole('dialog', { name: 'MASTERY ACHIEVED!' });
    expect(modal.textContent).toContain('100');
    expect(modal.textContent).toContain('You have mastered this skill!');
    expect(modal.textContent).toContain('🏆 MASTER');
    const frequencies = tones.map((t) => t.frequency);
    expect(frequencies).toEqual([880, 1320, ...RECIPES.mastery.map((t) => t[0])]);
    expect(document.querySelector('.celebration-confetti')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Celebrate!' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('plays the level-up recipe for a plain level-up, titled by node kind', async () => {
    mount();
    await settle();
    await fire(xp({ leveled_up: true, node_type: 'moon', new_level: 4 }));
    expect(screen.getByRole('dialog', { name: 'MOON LEVEL UP!' }).textContent).toContain('Level 4');
    expect(screen.getByText('Keep it up!')).toBeTruthy();
    expect(tones.slice(2).map((t) => t.frequency)).toEqual(RECIPES.levelUp.map((t) => t[0]));
  });

  it('shows three level-ups one after another', async () => {
    mount();
    await settle();
    act(() => {
      for (const n of ['A', 'B', 'C']) fake.fire('chain-state-event', xp({ leveled_up: true, skill_name: n }));
    });
    await settle();
    for (const n of ['A', 'B', 'C']) {
      expect(screen.getAllByRole('dialog')).toHaveLength(1);
      expect(screen.getByRole('dialog').querySelector('.levelup-name')!.textContent).toBe(n);
      fireEvent.click(document.querySelector('.levelup-backdrop')!);
      await settle();
    }
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    [{ levelUpModals: false }, 1, 0],
    [{ enabled: false }, 0, 0],
  ])('with %j gives %i toasts and %i modals', async (stored, toasts, modals) => {
    localStorage.setItem(CELEBRATION_SETTINGS_KEY, JSON.stringify(stored));
    mount();
    await settle();
    await fire(xp({ leveled_up: true }));
    expect(api.xpGains).toHaveLength(toasts);
    expect(api.levelUps).toHaveLength(modals);
    expect(screen.queryByRole('dialog')).toBeNull();
    if ('enabled' in stored) expect(tones).toHaveLength(0);
  });

  it('shows an unlock card that leaves after 5 s, or earlier on a click', async () => {
    mount();
    await settle();
    const unlocked = { velm_id: 'orion', event_type: 'skill_unlocked', payload: { skill_id: 'testing', skill_name: 'Testing', skill_icon: '🧪', category_color: '#FFD700', node_type: 'planet' } };
    await fire(unlocked);
    expect(screen.getByText('🪐 Skill Unlocked!')).toBeTruthy();
    expect(tones.map((t) => t.frequency)).toEqual(RECIPES.unlock.map((t) => t[0]));
    expect(tones[0].type).toBe('triangle');
    act(() => vi.advanceTimersByTime(4999));
    expect(screen.queryByText('🪐 Skill Unlocked!')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(shownText('🪐 Skill Unlocked!')).toBeNull();
    await fire(unlocked);
    fireEvent.click(document.querySelector('.unlock-card:not(.is-leaving)')!);
    expect(document.querySelector('.unlock-card:not(.is-leaving)')).toBeNull();
    act(() => vi.advanceTimersByTime(5000));
  });

  it.each([
    ['an XP toast', '.xp-toast', () => fake.fire('chain-state-event', xp())],
    ['an unlock card', '.unlock-card', () => fake.fire('chain-state-event', { velm_id: 'v', event_type: 'skill_unlocked', payload: { skill_name: 'Testing', node_type: 'moon' } })],
    ['a milestone', '.milestone-card', () => api.triggerMilestone({ icon: '🏁', title: 'First block', description: 'Anchored' })],
  ])('lets %s play its leave animation for %s ms after a click, then takes it out', async (_name, selector, trigger) => {
    mount();
    await settle();
    act(trigger);
    await settle();
    fireEvent.click(document.querySelector(selector)!);
    const leaving = document.querySelector(selector);
    expect(leaving?.classList.contains('is-leaving')).toBe(true);
    act(() => vi.advanceTimersByTime(LEAVE_MS - 1));
    expect(document.querySelector(selector)).toBe(leaving);
    act(() => vi.advanceTimersByTime(1));
    expect(document.querySelector(selector)).toBeNull();
  });

  it('keeps a leaving toast at its place among the others', async () => {
    mount();
    await settle();
    for (const n of ['A', 'B', 'C']) await fire(xp({ skill_name: n }));
    fireEvent.click(screen.getByText('B'));
    const order = () => [...document.querySelectorAll('.xp-toast')].map((t) => `${t.querySelector('.xp-toast-name')!.textContent}${t.classList.contains('is-leaving') ? ' leaving' : ''}`);
    expect(order()).toEqual(['A', 'B leaving', 'C']);
    act(() => vi.advanceTimersByTime(LEAVE_MS));
    expect(order()).toEqual(['A', 'C']);
  });

  it('ignores other event types', async () => {
    mount();
    await settle();
    await fire({ velm_id: 'nova', event_type: 'block_added', payload: {} });
    expect([api.xpGains, api.levelUps, api.skillUnlocks].flat()).toHaveLength(0);
  });

  it('keeps one listener across settings changes, so nothing is doubled', async () => {
    mount();
    await settle();
    expect(fake.listenerCount('chain-state-event')).toBe(1);
    act(() => api.updateSettings({ xpToasts: false }));
    await settle();
    act(() => api.updateSettings({ xpToasts: true }));
    await settle();
    act(() => api.updateSettings({ unlockAnimations: false }));
    await settle();
    expect(fake.listenerCount('chain-state-event')).toBe(1);
    await fire(xp());
    expect(api.xpGains).toHaveLength(1);
    expect(document.querySelectorAll('.xp-toast')).toHaveLength(1);
  });

  it('throttles a recipe per element but lets two toasts both sound; one shared context', async () => {
    mount();
    await settle();
    act(() => {
      fake.fire('chain-state-event', xp());
      fake.fire('chain-state-event', xp());
    });
    await settle();
    expect(tones).toHaveLength(4);
    expect(contexts).toBe(1);
    act(() => api.updateSettings({ sounds: false }));
    await fire(xp());
    expect(tones).toHaveLength(4);
  });

  it('stays silent when no audio context can be made, and tries again next time', async () => {
    delete (window as unknown as { AudioContext?: unknown }).AudioContext;
    mount();
    await settle();
    await fire(xp());
    expect(tones).toHaveLength(0);
    (window as unknown as { AudioContext: unknown }).AudioContext = RecordingAudioContext;
    await fire(xp({ skill_name: 'Other' }));
    expect(tones).toHaveLength(2);
  });

  it('draws no confetti under reduced motion', async () => {
    localStorage.setItem(CELEBRATION_SETTINGS_KEY, '{"reducedMotion": true}');
    mount();
    await settle();
    await fire(xp({ leveled_up: true }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(document.querySelector('.celebration-confetti')).toBeNull();
    expect(document.querySelector('.celebration-overlay.is-reduced')).not.toBeNull();
  });
});

describe('confetti', () => {
  it.each([
    ['#00ff88', 30, '#1effa6'],
    ['#00FF88', -30, '#00e16a'],
    ['#FFD700', 30, '#fff51e'],
  ])('shifts %s by %i to %s', (c, n, out) => expect(shiftColor(c, n)).toBe(out));

  it('starts particles at the centre, spread round the circle, from the palette', () => {
    const ps = makeParticles(4, '#00ff88', 50, 60, () => 0);
    expect(ps.map((p) => [p.x, p.y])).toEqual(Array(4).fill([50, 60]));
    expect(ps[1].vx).toBeCloseTo(0);
    expect(ps[1].vy).toBeCloseTo(5 - 5);
    expect(ps[0]).toMatchObject({ vx: 5, vy: -5, color: '#00ff88', shape: 'confetti', scale: 0.5, life: 1 });
  });
});

describe('a chain-state event that does not read', () => {
  const report = xp().payload;
  it.each([
    ['null', null],
    ['a text', 'xp_gained'],
    ['a number', 5],
    ['a list', [xp()]],
    ['an empty object', {}],
    ['a velm id that is a number', { ...xp(), velm_id: 5 }],
    ['an event type that is a list', { ...xp(), event_type: ['xp_gained'] }],
    ['a report that is a text', { ...xp(), payload: 'lots' }],
    ['an XP amount that is a text', { ...xp(), payload: { ...report, xp_amount: 'lots' } }],
    ['an XP amount that is an object', { ...xp(), payload: { ...report, xp_amount: {} } }],
    ['no XP amount', { ...xp(), payload: { ...report, xp_amount: undefined } }],
    ['a level that is null', { ...xp(), payload: { ...report, new_level: null } }],
    ['a skill name that is an object', { ...xp(), payload: { ...report, skill_name: {} } }],
    ['leveled up as a text', { ...xp(), payload: { ...report, leveled_up: 'yes' } }],
    ['an unlock without a skill', { velm_id: 'nova', event_type: 'skill_unlocked', payload: { node_type: 'moon' } }],
  ])('(%s) celebrates nothing and breaks nothing', async (_, payload) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    mount();
    await settle();
    await fire(payload);
    expect(document.querySelector('.xp-toast, .unlock-card, .levelup-backdrop')).toBeNull();
    expect(document.body.textContent).not.toMatch(/NaN|undefined/);
    // The next report that reads is celebrated as usual.
    await fire(xp());
    expect(document.querySelectorAll('.xp-toast')).toHaveLength(1);
  });
});
