import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { saveWizardKeys } from '../app/keySaving';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import { passwordStrength, SetupWizard, STRENGTH_LABELS, validPinataJwt } from './SetupWizard';

const JWT = 'eyJ' + 'a'.repeat(48);

function setup(config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge({ fallback: { result: { running: false, models: [] } }, ...config });
  const onComplete = vi.fn();
  const onBack = vi.fn();
  render(<SetupWizard onComplete={onComplete} onBack={onBack} />);
  return { fake, onComplete, onBack };
}

const next = (name: RegExp | string) => fireEvent.click(screen.getByRole('button', { name }));
const type = (placeholder: string, value: string) =>
  fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });

async function toKeys(fake = setup({ replies: { create_user_account: { result: { success: true, data_dir: '/d/ada' } } } })) {
  next(/Get Started/);
  type('Enter a username', 'ada');
  type('Enter a strong password', 'Secret123!');
  type('Confirm your password', 'Secret123!');
  next(/Create Account/);
  await screen.findByText('AI Provider Setup');
  return fake;
}

afterEach(() => vi.useRealTimers());

describe('set-up wizard', () => {
  it.each([
    ['abcdefgh', 1],
    ['abcdefghijKl1', 4],
    ['Abcdefg1!', 4],
    ['Ab1!xyz', 3],
    ['', 0],
    ['abcdefghijkl', 2],
  ])('the strength of %j is %d', (password, strength) => {
    expect(passwordStrength(password)).toBe(strength);
  });

  it('tokens: 50 characters are refused, 51 accepted, and only with "eyJ"', () => {
    expect(validPinataJwt('eyJ' + 'a'.repeat(47))).toBe(false);
    expect(validPinataJwt(JWT)).toBe(true);
    expect(validPinataJwt('xyJ' + 'a'.repeat(48))).toBe(false);
  });

  it('filters the user name, shows the strength, and enables creation only when every rule holds', () => {
    setup();
    next(/Get Started/);
    type('Enter a username', 'a d!');
    expect((screen.getByPlaceholderText('Enter a username') as HTMLInputElement).value).toBe('ad');
    type('Enter a strong password', 'Ab1!xyz');
    type('Confirm your password', 'Ab1!xyz');
    expect(screen.getByText(`Password strength: ${STRENGTH_LABELS[3]}`)).toBeTruthy();
    expect(document.querySelectorAll('.wizard-strength-bar.good')).toHaveLength(3);
    const create = () => screen.getByRole('button', { name: /Create Account/ }) as HTMLButtonElement;
    expect(create().disabled).toBe(true);
    type('Enter a username', 'ada');
    expect(create().disabled).toBe(true); // seven characters
    type('Enter a strong password', 'Ab1!xyzw');
    expect(screen.getByText('Passwords do not match')).toBeTruthy();
    type('Confirm your password', 'Ab1!xyzw');
    expect(create().disabled).toBe(false);
  });

  it('a refused creation shows its error and logs the diagnostics; a failed call names a missing backend', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const { fake } = setup({
      replies: {
        create_user_account: [
          { result: { success: false, error: 'Failed to create account: Sidecar not running' } },
          { error: 'boom' },
        ],
        get_backend_diagnostics: { result: { backend_found: false, exe_dir: '/opt/velms' } },
      },
    });
    next(/Get Started/);
    type('Enter a username', 'ada');
    type('Enter a strong password', 'Secret123!');
    type('Confirm your password', 'Secret123!');
    next(/Create Account/);
    expect(await screen.findByText('Failed to create account: Sidecar not running')).toBeTruthy();
    expect(log).toHaveBeenCalledWith('[CreateAccount] Backend diagnostics:', { backend_found: false, exe_dir: '/opt/velms' });
    next(/Create Account/);
    expect(await screen.findByText('Failed to create account [Backend not found at: /opt/velms]')).toBeTruthy();
    expect(fake.callsOf('create_user_account')[0].args).toEqual({ userId: 'ada', password: 'Secret123!' });
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
    log.mockRestore();
  });

  it('shows the local server, starts it and checks again 3 s later', async () => {
    const checks: number[] = [];
    let running = false;
    const fake = setup({
      replies: { create_user_account: { result: { success: true, data_dir: '/d/ada' } }, start_ollama: { result: true } },
      handlers: {
        check_ollama_status: () => {
          checks.push(Date.now());
          return running ? { running: true, models: ['llama3.2:3b', 'mistral:7b'] } : { running: false, models: [] };
        },
      },
    });
    await toKeys(fake);
    await screen.findByText('Not Running');
    // The second check waits on a timer: the test moves the clock instead of waiting 3 s.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    running = true;
    await act(async () => void next('Start Ollama'));
    expect(fake.fake.callsOf('start_ollama')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(checks).toHaveLength(1);
    expect(screen.queryByText(/Models available/)).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByText('Models available: llama3.2:3b, mistral:7b')).toBeTruthy();
    expect(checks).toHaveLength(2);
    expect(checks[1] - checks[0]).toBeGreaterThanOrEqual(3000);
  });

  it('collects the keys, requires a valid token, and hands everything over at the end', async () => {
    const { onComplete } = await toKeys();
    type('sk-ant-...', 'sk-ant-1');
    type('sk-ant-...', '');
    fireEvent.change(screen.getAllByPlaceholderText('sk-...')[0], { target: { value: ' sk-open ' } });
    next(/Continue/);
    const go = () => screen.getByRole('button', { name: /Continue/ }) as HTMLButtonElement;
    expect(go().disabled).toBe(true);
    type('eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9...', JWT.slice(0, 50));
    expect(screen.getByText('JWT token should start with "eyJ" and be at least 50 characters')).toBeTruthy();
    type('eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9...', JWT);
    expect(screen.getByText('Valid JWT format')).toBeTruthy();
    next(/Continue/);
    expect(screen.getByText("You're All Set!")).toBeTruthy();
    next(/Get Started/);
    expect(onComplete).toHaveBeenCalledWith({
      userId: 'ada',
      password: 'Secret123!',
      dataDir: '/d/ada',
      apiKeys: { openai: ' sk-open ', pinata: JWT },
    });
  });

  it('"Skip for now" after going back from the token step clears the token too', async () => {
    const { onComplete } = await toKeys();
    fireEvent.change(screen.getAllByPlaceholderText('sk-...')[0], { target: { value: 'sk-open' } });
    next(/Continue/);
    type('eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9...', JWT);
    next(/Back/);
    next('Skip for now');
    const field = screen.getByPlaceholderText('eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9...') as HTMLInputElement;
    expect(field.value).toBe('');
    type('eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9...', JWT);
    next(/Continue/);
    next(/Get Started/);
    expect(onComplete.mock.calls[0][0].apiKeys).toEqual({ pinata: JWT });
  });
});

describe('storing the wizard keys', () => {
  it('stores three keys despite the one-per-second limit, waiting out each refusal', async () => {
    vi.useFakeTimers();
    let last = -Infinity;
    const fake = installFakeBridge({
      handlers: {
        save_api_key: () => {
          const now = Date.now();
          if (now - last < 1000) throw `Please wait ${1000 - (now - last)} ms before retrying this action`;
          last = now;
          return { success: true, error: null };
        },
      },
    });
    const saving = saveWizardKeys({
      userId: 'ada',
      password: 'pw',
      dataDir: '/d',
      apiKeys: { pinata: ` ${JWT} `, openai: 'sk-1', google: '  ', nanogpt: 'n-1' },
    });
    await vi.runAllTimersAsync();
    expect(await saving).toEqual([]);
    const accepted = fake.callsOf('save_api_key').map((c) => c.args);
    // In the wizard's order, trimmed, the token under "pinata_jwt"; the blank key is not sent.
    expect([...new Map(accepted.map((a) => [a.provider, a])).values()]).toEqual([
      { userId: 'ada', provider: 'openai', apiKey: 'sk-1', password: 'pw' },
      { userId: 'ada', provider: 'nanogpt', apiKey: 'n-1', password: 'pw' },
      { userId: 'ada', provider: 'pinata_jwt', apiKey: JWT, password: 'pw' },
    ]);
  });

  it('names a key the backend refused, or that stays limited, and goes on with the next', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installFakeBridge({
      handlers: {
        save_api_key: (args) => {
          if (args.provider === 'openai') return { success: false, error: 'locked' };
          if (args.provider === 'deepseek') throw 'Please wait 10 ms before retrying this action';
          return { success: true, error: null };
        },
      },
    });
    const saving = saveWizardKeys({ userId: 'ada', password: 'pw', dataDir: '/d', apiKeys: { openai: 'a', deepseek: 'b', venice: 'c' } });
    await vi.runAllTimersAsync();
    expect(await saving).toEqual(['openai', 'deepseek']);
    vi.restoreAllMocks();
  });
});
