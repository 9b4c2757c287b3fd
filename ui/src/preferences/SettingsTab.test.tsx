import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { CelebrationProvider } from '../agents/celebrations/CelebrationProvider';
import { LockScreen } from '../accounts/LockScreen';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import { registerSettingsPanel, registerSettingsSection, useSettings, type SettingsSection } from '../shell/settingsSections';
import { DECISION_DEFAULTS, strictnessHelp } from './DecisionSection';
import { DEFAULT_SILENCE_TIMEOUT_MS, SILENCE_TIMEOUT_KEY, STREAM_SETTINGS_EVENT } from './FrameSections';
import { noticeText } from '../common/notice';
import { changedKeys, decayHelp, RECALL_DEFAULTS, weightSum } from './RecallSection';
import { passwordProblem } from './SecuritySection';
import { SettingsTab } from './SettingsTab';
// Every feature's sections, as in the program.
import '../features';

function setup(config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge({ fallback: { result: { success: true } }, ...config });
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  const view = render(
    <CelebrationProvider>
      <SettingsTab selectedVelmId={null} />
    </CelebrationProvider>,
  );
  return { fake, view };
}

const section = (key: string) => document.querySelector(`[data-section="${key}"]`) as HTMLElement;
const open = (key: string) => fireEvent.click(within(section(key)).getAllByRole('button')[0]);
const slider = (name: string) => screen.getByRole('slider', { name }) as HTMLInputElement;
const sliderStartingWith = (prefix: string) =>
  screen.getAllByRole('slider').find((s) => (s.getAttribute('aria-label') ?? '').startsWith(prefix)) as HTMLInputElement;
const deferred = () => {
  let resolve!: (v: unknown) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
};

describe('settings frame', () => {
  it('shows thirteen closed sections in two columns, in their order, and opens and closes them', () => {
    setup();
    const columns = [...document.querySelectorAll('.settings-column')];
    expect(columns).toHaveLength(2);
    const titles = (c: Element) => [...c.querySelectorAll('.settings-section-title')].map((t) => t.textContent);
    expect(titles(columns[0])).toEqual([
      '🔑 API Keys',
      '🎙️ Google Cloud TTS',
      '⚓ Anchor & Backup',
      '🔮 Block Recall',
      '🎤 Voices',
      '🖥️ GPU Acceleration',
      '📦 Local Models',
    ]);
    expect(titles(columns[1])).toEqual([
      '💞 Relationship Difficulty',
      '🎭 Trust Personality',
      '🧠 Decision Intelligence',
      '🔐 Security',
      '🎉 Celebrations',
      '🔄 Software Updates',
    ]);
    expect(document.querySelectorAll('.settings-section-body')).toHaveLength(0);
    open('security');
    expect(within(section('security')).getByText('Configure security features to protect your Velms and data.')).toBeTruthy();
    expect(section('security').querySelector('.settings-section-mark.is-open')).not.toBeNull();
    // Every section has its feature's body.
    open('blockSettings');
    expect(section('blockSettings').querySelector('.settings-section-body')).not.toBeNull();
    open('security');
    expect(section('security').querySelector('.settings-section-body')).toBeNull();
  });

  it('a section registered by another feature gets its loads at creation, its title and its body at opening', async () => {
    const mounted = vi.fn();
    const remove = registerSettingsSection({
      key: 'gpuAcceleration',
      title: '🖥️ GPU Acceleration',
      column: 'left',
      order: 60,
      Provider: ({ children }) => {
        mounted();
        return <>{children}</>;
      },
      Title: () => <>⚡ GPU Acceleration</>,
      Body: () => {
        const { showNotice } = useSettings();
        return (
          <button type="button" onClick={() => showNotice('❌  nope', 'error')}>
            fail
          </button>
        );
      },
    });
    const panel = registerSettingsPanel('custom-voices', ({ selectedVelmId }) => <p>voices of {String(selectedVelmId)}</p>);
    try {
      setup();
      expect(mounted).toHaveBeenCalled();
      expect(within(section('gpuAcceleration')).getByText('⚡ GPU Acceleration')).toBeTruthy();
      open('gpuAcceleration');
      fireEvent.click(screen.getByRole('button', { name: 'fail' }));
      expect(screen.getByRole('alert').textContent).toBe('✕nope');
      open('voiceSettings');
      expect(screen.getByText('voices of null')).toBeTruthy();
    } finally {
      remove();
      panel();
    }
  });

  it('a section is registered with its body', () => {
    // @ts-expect-error -- a section without a body does not type-check
    const unbuilt: SettingsSection = { key: 'bareSection', title: 'Bare', column: 'right', order: 999 };
    expect(unbuilt.title).toBe('Bare');
  });

  it('the Google Cloud TTS path loads with the tab, closed, and the open section shows Loading... until it answers', async () => {
    const pending = deferred();
    const { fake } = setup({ handlers: { get_google_tts_path: () => pending.promise } });
    expect(fake.callsOf('get_google_tts_path')).toEqual([{ name: 'get_google_tts_path', args: { userId: 'ada' } }]);
    open('googleTTS');
    expect(within(section('googleTTS')).getByText('Loading...')).toBeTruthy();
    await act(async () => pending.resolve({ path: '/keys/sa.json' }));
    expect((within(section('googleTTS')).getByRole('textbox') as HTMLInputElement).value).toBe('/keys/sa.json');
  });

  it('the notice stays 2 s, fades for 200 ms and goes; a second one replaces it with a full 2 s', () => {
    vi.useFakeTimers();
    try {
      const remove = registerSettingsSection({
        key: 'apiKeys',
        title: '🔑 API Keys',
        column: 'left',
        order: 10,
        Body: () => {
          const { showNotice } = useSettings();
          return (
            <>
              <button type="button" onClick={() => showNotice('✅ first')}>first</button>
              <button type="button" onClick={() => showNotice('second')}>second</button>
            </>
          );
        },
      });
      setup();
      open('apiKeys');
      fireEvent.click(screen.getByRole('button', { name: 'first' }));
      expect(screen.getByRole('status').textContent).toBe('✓first');
      act(() => vi.advanceTimersByTime(1500));
      fireEvent.click(screen.getByRole('button', { name: 'second' }));
      act(() => vi.advanceTimersByTime(1999));
      const notice = document.querySelector('.settings-notice')!;
      expect(notice.textContent).toBe('✓second');
      expect(notice.classList.contains('is-exiting')).toBe(false);
      act(() => vi.advanceTimersByTime(1));
      expect(document.querySelector('.settings-notice')!.classList.contains('is-exiting')).toBe(true);
      act(() => vi.advanceTimersByTime(199));
      expect(document.querySelector('.settings-notice')).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(document.querySelector('.settings-notice')).toBeNull();
      remove();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['✅ Saved', 'Saved'],
    ['❌   Failed', 'Failed'],
    ['Saved ✅', 'Saved ✅'],
    ['✅', ''],
  ])('the notice text of %j is %j', (message, shown) => {
    expect(noticeText(message)).toBe(shown);
  });
});

describe('stream mode and celebrations', () => {
  it('reads the silence timeout at each opening, writes every change at once and sends the event', () => {
    setup();
    const events = vi.fn();
    window.addEventListener(STREAM_SETTINGS_EVENT, events);
    try {
      open('voiceSettings');
      expect(slider('Silence timeout').value).toBe(String(DEFAULT_SILENCE_TIMEOUT_MS));
      expect(within(section('voiceSettings')).getByText('1.5s')).toBeTruthy();
      fireEvent.change(slider('Silence timeout'), { target: { value: '10000' } });
      expect(localStorage.getItem(SILENCE_TIMEOUT_KEY)).toBe('10000');
      expect(within(section('voiceSettings')).getByText('10.0s')).toBeTruthy();
      expect(events).toHaveBeenCalledTimes(1);
      // Closed and opened again: the stored value, not one held in memory.
      localStorage.setItem(SILENCE_TIMEOUT_KEY, '3500');
      open('voiceSettings');
      open('voiceSettings');
      expect(slider('Silence timeout').value).toBe('3500');
      expect(within(section('voiceSettings')).getByText('3.5s')).toBeTruthy();
    } finally {
      window.removeEventListener(STREAM_SETTINGS_EVENT, events);
    }
  });

  it('celebration switches flip one flag each and store the whole settings; off hides the others and keeps them', () => {
    setup();
    open('celebrationSettings');
    fireEvent.click(screen.getByRole('switch', { name: 'Sound Effects' }));
    expect(JSON.parse(localStorage.getItem('celebration_settings')!)).toMatchObject({ enabled: true, sounds: false, confetti: true });
    fireEvent.click(screen.getByRole('switch', { name: 'Enable Celebrations' }));
    expect(screen.queryByRole('switch', { name: 'Sound Effects' })).toBeNull();
    expect(JSON.parse(localStorage.getItem('celebration_settings')!)).toMatchObject({ enabled: false, sounds: false });
    fireEvent.click(screen.getByRole('switch', { name: 'Enable Celebrations' }));
    expect(screen.getByRole('switch', { name: 'Sound Effects' }).getAttribute('aria-checked')).toBe('false');
    expect(screen.getByRole('switch', { name: 'Reduced Motion' }).getAttribute('aria-checked')).toBe('false');
  });
});

describe('decision intelligence', () => {
  it('loads at creation, before the section opens, and shows the loaded values', async () => {
    const { fake } = setup({
      replies: { get_decision_config: { result: { success: true, config: { ...DECISION_DEFAULTS, trust_threshold: 42 } } } },
    });
    await waitFor(() => expect(fake.callsOf('get_decision_config')).toHaveLength(1));
    expect(fake.callsOf('get_decision_config')[0].args).toEqual({ userId: 'ada' });
    open('decisionIntelligence');
    expect(await screen.findByRole('slider', { name: 'Trust: 42' })).toBeTruthy();
  });

  it.each([
    ['a failed call', { error: 'backend down' }, null],
    ['a reply without config', { result: { success: true } }, null],
    ['a reply with success false', { result: { success: false, error: 'no such user' } }, 'no such user'],
  ])('keeps the initial values after %s', async (_, reply, shown) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    setup({ replies: { get_decision_config: reply } });
    open('decisionIntelligence');
    expect(await screen.findByRole('slider', { name: 'Trust: 70' })).toBeTruthy();
    if (shown) expect(within(section('decisionIntelligence')).getByRole('alert').textContent).toBe(shown);
    else expect(within(section('decisionIntelligence')).queryByRole('alert')).toBeNull();
    if ('error' in reply) expect(logged).toHaveBeenCalledWith('Failed to load decision config:', 'backend down');
    logged.mockRestore();
  });

  it.each([
    ['a text', 'lots'],
    ['null', null],
    ['a list', [1]],
  ])('shows a key whose value is %s as unknown, says so, never writes it, and shows the rest', async (_, mistyped) => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { fake } = setup({ replies: { get_decision_config: { result: { success: true, config: { ...DECISION_DEFAULTS, trust_threshold: mistyped, expertise_threshold: 33 } } } } });
    open('decisionIntelligence');
    expect(await screen.findByRole('slider', { name: 'Expertise: 33' })).toBeTruthy();
    expect(screen.getByRole('slider', { name: 'Trust: unknown' })).toBeTruthy();
    expect(screen.queryByRole('slider', { name: /NaN|Trust: 70/ })).toBeNull();
    expect(section('decisionIntelligence').querySelector('[data-field="unknown-settings"]')!.textContent).toContain(`trust_threshold: ${JSON.stringify(mistyped)}`);
    expect(String(warned.mock.calls[0]?.[1])).toContain('trust_threshold');
    expect(fake.callsOf('update_decision_config')).toHaveLength(0);
    warned.mockRestore();
  });

  it('each change sends one key; the controls are disabled until it ends', async () => {
    const pending = deferred();
    const { fake } = setup({
      replies: { get_decision_config: { result: { success: true, config: DECISION_DEFAULTS } } },
      handlers: { update_decision_config: () => pending.promise },
    });
    open('decisionIntelligence');
    fireEvent.change(await screen.findByRole('slider', { name: 'Trust: 70' }), { target: { value: '55' } });
    expect(fake.callsOf('update_decision_config').map((c) => c.args)).toEqual([
      { userId: 'ada', configJson: '{"trust_threshold":55}' },
    ]);
    expect(slider('Trust: 55').disabled).toBe(true);
    expect((screen.getByRole('checkbox', { name: 'Enable Metric Tools (decision context, capability check)' }) as HTMLInputElement).disabled).toBe(true);
    await act(async () => pending.resolve({ success: true }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Enable Metric Tools (decision context, capability check)' }));
    await waitFor(() => expect(fake.callsOf('update_decision_config')).toHaveLength(2));
    expect(fake.callsOf('update_decision_config')[1].args.configJson).toBe('{"enable_metric_tools":false}');
  });

  it('automatic thresholds lock the four threshold sliders and nothing else', async () => {
    const { fake } = setup({
      replies: { get_decision_config: { result: { success: true, config: { ...DECISION_DEFAULTS, auto_thresholds: true } } } },
    });
    open('decisionIntelligence');
    await screen.findByText('AUTO MODE');
    for (const label of ['Trust: ', 'Expertise: ', 'Collaboration: ', 'Confidence: ']) {
      expect(sliderStartingWith(label).disabled).toBe(true);
    }
    expect(sliderStartingWith('Max Betrayal: ').disabled).toBe(false);
    expect(screen.getByText('Thresholds are auto-calculated from self-evaluation metrics and update with each snapshot')).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Auto-Adjust Thresholds (from self-evaluation)' }));
    await waitFor(() => expect(sliderStartingWith('Trust: ').disabled).toBe(false));
    expect(fake.callsOf('update_decision_config')[0].args.configJson).toBe('{"auto_thresholds":false}');
    expect(screen.queryByText('AUTO MODE')).toBeNull();
  });

  it.each([
    ['a failed call', { error: 'store locked' }, 'Error updating config: store locked'],
    ['a reply with success false', { result: { success: false, error: 'out of range' } }, 'Error updating config: out of range'],
  ])('after %s: the error notice, "Loading..." and then the backend\'s values', async (_, reply, notice) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reload = deferred();
    let loads = 0;
    const { fake } = setup({
      handlers: {
        get_decision_config: () => (++loads === 1 ? { success: true, config: DECISION_DEFAULTS } : reload.promise),
      },
      replies: { update_decision_config: reply },
    });
    open('decisionIntelligence');
    fireEvent.change(await screen.findByRole('slider', { name: 'Max Distrust: 40' }), { target: { value: '90' } });
    expect(await screen.findByText(notice.replace('Error updating config: ', ''), { exact: false })).toBeTruthy();
    expect(document.querySelector('.settings-notice-error')!.textContent).toBe(`✕${notice}`);
    expect(within(section('decisionIntelligence')).getByText('Loading...')).toBeTruthy();
    await act(async () => reload.resolve({ success: true, config: { ...DECISION_DEFAULTS, max_distrust: 41 } }));
    expect(await screen.findByRole('slider', { name: 'Max Distrust: 41' })).toBeTruthy();
    expect(slider('Max Distrust: 41').disabled).toBe(false);
    expect(fake.callsOf('get_decision_config')).toHaveLength(2);
    vi.restoreAllMocks();
  });

  it.each([
    [79, 'Medium: Warnings + confidence reduction'],
    [80, 'Hard: Can block actions'],
    [40, 'Medium: Warnings + confidence reduction'],
    [39, 'Soft: Warnings only'],
  ])('validation strictness %d reads %j', (value, text) => {
    expect(strictnessHelp(value)).toBe(text);
  });
});

describe('block recall', () => {
  it('sends only the keys that differ, on release; nothing when nothing differs', async () => {
    const { fake } = setup({ replies: { get_memory_config: { result: { success: true, config: RECALL_DEFAULTS } } } });
    open('blockRecall');
    const threshold = await screen.findByRole('slider', { name: 'Recall Threshold' });
    // Released without a move, and moved back to the stored value: nothing is sent.
    fireEvent.pointerUp(threshold);
    fireEvent.change(threshold, { target: { value: '30' } });
    fireEvent.change(threshold, { target: { value: '15' } });
    fireEvent.pointerUp(threshold);
    expect(fake.callsOf('update_memory_config')).toHaveLength(0);
    // Changed from the keyboard: held until the next release on any slider of the section.
    fireEvent.change(slider('Max Recalls'), { target: { value: '9' } });
    expect(within(section('blockRecall')).getByText('9')).toBeTruthy();
    fireEvent.change(threshold, { target: { value: '40' } });
    fireEvent.touchEnd(slider('Temporal Decay Rate'));
    await waitFor(() => expect(fake.callsOf('update_memory_config')).toHaveLength(1));
    expect(fake.callsOf('update_memory_config')[0].args).toEqual({
      userId: 'ada',
      configJson: '{"recall_threshold":40,"max_recalls":9}',
    });
    expect(within(section('blockRecall')).getByText('40.0')).toBeTruthy();
    // The sent values are the stored ones now: a second release sends nothing.
    fireEvent.pointerUp(threshold);
    expect(fake.callsOf('update_memory_config')).toHaveLength(1);
  });

  it('a failed save shows the notice and reloads both value sets', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let loads = 0;
    const { fake } = setup({
      handlers: {
        get_memory_config: () => ({ success: true, config: { ...RECALL_DEFAULTS, decay_rate: loads++ === 0 ? 0.1 : 0.85 } }),
      },
      replies: { update_memory_config: { error: 'disk full' } },
    });
    open('blockRecall');
    fireEvent.change(await screen.findByRole('slider', { name: 'Temporal Decay Rate' }), { target: { value: '0.5' } });
    expect(screen.getByText('Moderate decay - balanced recency preference')).toBeTruthy();
    fireEvent.pointerUp(slider('Temporal Decay Rate'));
    expect(await screen.findByText('Error updating config: disk full')).toBeTruthy();
    expect(await screen.findByText('Fast decay - strongly favors recent memories')).toBeTruthy();
    expect(slider('Temporal Decay Rate').value).toBe('0.85');
    expect(fake.callsOf('get_memory_config')).toHaveLength(2);
    // Stored and edited both came from the reload: releasing now sends nothing.
    fireEvent.pointerUp(slider('Temporal Decay Rate'));
    expect(fake.callsOf('update_memory_config')).toHaveLength(1);
    vi.restoreAllMocks();
  });

  it('the advanced group shows the four weights and their sum', async () => {
    setup({ replies: { get_memory_config: { error: 'offline' } } });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    open('blockRecall');
    fireEvent.click(await screen.findByRole('button', { name: /Advanced Recall Settings/ }));
    expect(screen.getByRole('slider', { name: 'Semantic Weight' })).toBeTruthy();
    const sum = document.querySelector('.settings-weight-sum')!;
    expect(sum.textContent).toBe('0.95');
    expect(sum.classList.contains('is-off')).toBe(true);
    fireEvent.change(slider('Relationship Weight'), { target: { value: '0.15' } });
    expect(document.querySelector('.settings-weight-sum')!.textContent).toBe('1.00');
    expect(document.querySelector('.settings-weight-sum')!.classList.contains('is-good')).toBe(true);
    vi.restoreAllMocks();
  });

  it.each([
    [0.2, 'Slow decay - older memories stay relevant longer'],
    [0.21, 'Moderate decay - balanced recency preference'],
    [0.79, 'Moderate decay - balanced recency preference'],
    [0.8, 'Fast decay - strongly favors recent memories'],
  ])('decay rate %d reads %j', (rate, text) => {
    expect(decayHelp(rate)).toBe(text);
  });

  it('weight sums and changed keys', () => {
    expect(weightSum(RECALL_DEFAULTS)).toEqual({ text: '0.95', good: false });
    expect(weightSum({ ...RECALL_DEFAULTS, semantic_weight: 0.45 })).toEqual({ text: '1.00', good: true });
    expect(weightSum({ ...RECALL_DEFAULTS, semantic_weight: 0.5, keyword_weight: 0.44 })).toEqual({ text: '1.19', good: false });
    expect(changedKeys(RECALL_DEFAULTS, { ...RECALL_DEFAULTS, keyword_weight: 0.3, max_recalls: 6 })).toEqual({ max_recalls: 6 });
  });
});

describe('security', () => {
  it.each([
    ['oldpass1', 'newpass12', 'newpass12 ', 'New passwords do not match.'],
    ['oldpass1', 'short77', 'short77', 'New password must be at least 8 characters.'],
    ['samepass8', 'samepass8', 'samepass8', 'New password must be different from current password.'],
    // The first rule broken wins: a short one that does not match reads as not matching.
    ['a', 'b', 'c', 'New passwords do not match.'],
    ['oldpass1', 'newpass12', 'newpass12', null],
  ])('current %j, new %j, confirmation %j: %j', (current, next, confirmation, problem) => {
    expect(passwordProblem(current, next, confirmation)).toBe(problem);
  });

  function fill(current: string, next: string, confirmation: string) {
    // Each field is found by its visible label, not only by its placeholder.
    fireEvent.change(screen.getByLabelText('Current Password'), { target: { value: current } });
    fireEvent.change(screen.getByLabelText('New Password'), { target: { value: next } });
    fireEvent.change(screen.getByLabelText('Confirm New Password'), { target: { value: confirmation } });
  }

  it('a refused check sends nothing; a success re-keys the session, and the lock screen takes the new password', async () => {
    const pending = deferred();
    const { fake } = setup({ handlers: { change_master_password: () => pending.promise } });
    open('security');
    const button = () => screen.getByRole('button', { name: /Change Password|Changing/ }) as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    fill('secret', 'short77', 'short77');
    fireEvent.click(button());
    expect(screen.getByText('New password must be at least 8 characters.')).toBeTruthy();
    expect(fake.callsOf('change_master_password')).toHaveLength(0);

    fill(' secret', 'brand new pw', 'brand new pw');
    fireEvent.click(button());
    expect(screen.queryByText('New password must be at least 8 characters.')).toBeNull();
    expect(button().textContent).toBe('Changing...');
    expect(button().disabled).toBe(true);
    expect(fake.callsOf('change_master_password')[0].args).toEqual({
      userId: 'ada',
      oldPassword: ' secret',
      newPassword: 'brand new pw',
    });
    await act(async () => pending.resolve({ success: true, re_encrypted_count: 12 }));
    expect(screen.getByText('Password changed successfully. 12 items re-encrypted.')).toBeTruthy();
    expect((screen.getByPlaceholderText('Current password') as HTMLInputElement).value).toBe('');
    expect(useAuthStore.getState()).toMatchObject({ userId: 'ada', dataDir: '/data/ada', password: 'brand new pw' });

    useAuthStore.getState().lock();
    render(<LockScreen />);
    const field = screen.getByPlaceholderText('Master password');
    fireEvent.change(field, { target: { value: 'secret' } });
    fireEvent.click(screen.getByRole('button', { name: /Unlock/ }));
    expect(await screen.findByText('Incorrect password')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'brand new pw' } });
    fireEvent.click(screen.getByRole('button', { name: /Unlock/ }));
    await waitFor(() => expect(useAuthStore.getState().isLocked).toBe(false));
  });

  it.each([
    ['a refusal with its error', { result: { success: false, error: 'Wrong current password' } }, 'Wrong current password'],
    ['a refusal without one', { result: { success: false } }, 'Password change failed.'],
    ['a failed call', { error: 'Request timed out: change-master-password (120000s)' }, 'Request timed out: change-master-password (120000s)'],
  ])('after %s the session and the fields keep their content', async (_, reply, error) => {
    setup({ replies: { change_master_password: reply } });
    open('security');
    fill('secret', 'brand new pw', 'brand new pw');
    fireEvent.click(screen.getByRole('button', { name: 'Change Password' }));
    expect(await screen.findByText(error)).toBeTruthy();
    expect(useAuthStore.getState().password).toBe('secret');
    expect((screen.getByPlaceholderText('New password (min 8 characters)') as HTMLInputElement).value).toBe('brand new pw');
  });

  it('Enter in a password field changes the password once all three are filled, as the button does', async () => {
    const { fake } = setup({ replies: { change_master_password: { result: { success: true, re_encrypted_count: 1 } } } });
    open('security');
    fill('secret', 'brand new pw', '');
    fireEvent.keyDown(screen.getByPlaceholderText('New password (min 8 characters)'), { key: 'Enter' });
    expect(fake.callsOf('change_master_password')).toHaveLength(0);
    fill('secret', 'brand new pw', 'brand new pw');
    fireEvent.keyDown(screen.getByPlaceholderText('Confirm new password'), { key: 'Enter' });
    expect(await screen.findByText('Password changed successfully. 1 item re-encrypted.')).toBeTruthy();
    expect(fake.callsOf('change_master_password')).toHaveLength(1);
  });

  it('a change that ends while the section is closed still re-keys the session', async () => {
    const pending = deferred();
    setup({ handlers: { change_master_password: () => pending.promise } });
    open('security');
    fill('secret', 'brand new pw', 'brand new pw');
    fireEvent.click(screen.getByRole('button', { name: 'Change Password' }));
    open('security');
    await act(async () => pending.resolve({ success: true, re_encrypted_count: 3 }));
    expect(useAuthStore.getState().password).toBe('brand new pw');
    open('security');
    expect(screen.getByText('Password changed successfully. 3 items re-encrypted.')).toBeTruthy();
  });

  it('auto-lock: the switch keeps the timeout, a minute button switches it on with its minutes', () => {
    setup();
    useAuthStore.getState().setAutoLockSettings(false, 20);
    open('security');
    expect(screen.queryByText('Lock after inactivity:')).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: 'Auto-Lock' }));
    expect(useAuthStore.getState()).toMatchObject({ autoLockEnabled: true, autoLockTimeout: 20 });
    expect(JSON.parse(localStorage.getItem('velms-autolock-settings')!)).toEqual({ autoLockEnabled: true, autoLockTimeout: 20 });
    // 20 minutes is none of the four buttons: none is highlighted.
    expect(document.querySelectorAll('.settings-minute.is-current')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: '10 min' }));
    expect(useAuthStore.getState()).toMatchObject({ autoLockEnabled: true, autoLockTimeout: 10 });
    expect(screen.getByRole('button', { name: '10 min' }).classList.contains('is-current')).toBe(true);
    expect(screen.getByText("You'll need to enter your password to unlock")).toBeTruthy();
  });
});
