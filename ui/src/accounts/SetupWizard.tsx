// The set-up wizard: welcome, account creation, provider keys (with the local model server's
// state), the pinning service's token, and the end, which hands the collected data to the app root.
import { useEffect, useRef, useState } from 'react';

import { GlassButton } from '../common/GlassButton';
import { command, invokeCommand } from '../shell/commands';
import type { SetupWizardProps, WizardKeyField, WizardResult } from '../shell/slotProps';
import { PINATA_API_KEYS_URL, PINATA_SIGNUP_URL } from '../shell/settings';
import './accounts.css';
import './wizard.css';

export type { SetupWizardProps, WizardKeyField, WizardResult } from '../shell/slotProps';

export const WIZARD_STEPS = ['welcome', 'create-account', 'api-keys', 'pinata', 'completion'] as const;
type Step = (typeof WIZARD_STEPS)[number];

const USERNAME = /^[A-Za-z0-9_-]{3,30}$/;

/** The password's strength, 0 to 4. */
export function passwordStrength(password: string): number {
  let s = 0;
  if (password.length >= 8) s++;
  if (password.length >= 12) s++;
  if (/[A-Z]/.test(password)) s++;
  if (/[0-9]/.test(password)) s++;
  if (/[^A-Za-z0-9]/.test(password)) s++;
  return Math.min(s, 4);
}
export const STRENGTH_LABELS = ['Weak', 'Weak', 'Fair', 'Good', 'Strong'];
const STRENGTH_CLASSES = ['', 'weak', 'fair', 'good', 'strong'];

/** A pinning-service token: longer than 50 characters and beginning with "eyJ". */
export function validPinataJwt(token: string): boolean {
  return token.length > 50 && token.startsWith('eyJ');
}

const stepLabel = (step: string) =>
  step
    .split('-')
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');

const CLOUD_PROVIDERS: [Exclude<WizardKeyField, 'pinata'>, string, string, string][] = [
  ['openai', 'OpenAI ', '(GPT-4, DALL-E)', 'sk-...'],
  ['anthropic', 'Anthropic ', '(Claude)', 'sk-ant-...'],
  ['google', 'Google AI ', '(Gemini)', 'AIza...'],
  ['deepseek', 'DeepSeek ', '(R1, V3)', 'sk-...'],
  ['perplexity', 'Perplexity ', '(Sonar)', 'pplx-...'],
  ['venice', 'Venice ', '(Private AI)', '...'],
  ['nanogpt', 'NanoGPT ', '(Pay-per-prompt)', '...'],
];

interface Diagnostics {
  backend_found?: unknown;
  exe_dir?: unknown;
}

type OllamaState = 'checking' | 'running' | 'not-running' | 'error';

async function openPage(url: string) {
  try {
    await command('open_external_url', { url });
  } catch {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}

export function SetupWizard({ onComplete, onBack }: SetupWizardProps) {
  const [step, setStep] = useState<Step>('welcome');
  const [data, setData] = useState<WizardResult>({ userId: '', password: '', dataDir: '', apiKeys: {} });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const index = WIZARD_STEPS.indexOf(step);
  const go = (delta: number) => {
    const next = WIZARD_STEPS[index + delta];
    if (!next) return;
    setError(null);
    setStep(next);
  };

  return (
    <div className="wizard-overlay" data-screen="SetupWizard">
      <div className="wizard-container glass-card">
        <ol className="wizard-progress">
          {WIZARD_STEPS.map((s, i) => (
            <li key={s} className={`wizard-progress-step${i <= index ? ' is-active' : ''}${i < index ? ' is-completed' : ''}`}>
              <span className="wizard-dot">{i < index ? '✓' : i + 1}</span>
              <span className="wizard-progress-label">{stepLabel(s)}</span>
            </li>
          ))}
        </ol>
        {error && (
          <div className="wizard-error" role="alert">
            <span aria-hidden="true">⚠</span>
            <span>{error}</span>
            <button type="button" aria-label="Dismiss" onClick={() => setError(null)}>
              ×
            </button>
          </div>
        )}
        {busy && (
          <div className="wizard-busy">
            <span className="animate-spin" aria-hidden="true">⚙️</span> Processing...
          </div>
        )}
        {step === 'welcome' && <Welcome onNext={() => go(1)} onBack={onBack} />}
        {step === 'create-account' && (
          <CreateAccount
            data={data}
            busy={busy}
            onBack={() => go(-1)}
            onCreate={async (userId, password) => {
              setBusy(true);
              setError(null);
              try {
                const reply = await command('create_user_account', { userId, password });
                if (reply.success) {
                  setData((d) => ({ ...d, userId, password, dataDir: reply.data_dir ?? '' }));
                  go(1);
                } else {
                  const text = reply.error ?? 'Failed to create account';
                  try {
                    console.log('[CreateAccount] Backend diagnostics:', await invokeCommand('get_backend_diagnostics'));
                  } catch (e) {
                    console.log('[CreateAccount] Failed to get diagnostics:', e);
                  }
                  setError(text);
                }
              } catch {
                let text = 'Failed to create account';
                try {
                  const diagnostics = (await invokeCommand('get_backend_diagnostics')) as Diagnostics | null;
                  console.log('[CreateAccount] Backend diagnostics on error:', diagnostics);
                  if (diagnostics?.backend_found === false) text += ` [Backend not found at: ${String(diagnostics.exe_dir)}]`;
                } catch {
                  // the diagnostics add nothing then
                }
                setError(text);
              } finally {
                setBusy(false);
              }
            }}
          />
        )}
        {step === 'api-keys' && (
          <ApiKeys
            data={data}
            onBack={() => go(-1)}
            onSkip={() => {
              setData((d) => ({ ...d, apiKeys: {} }));
              go(1);
            }}
            onContinue={(keys) => {
              setData((d) => ({ ...d, apiKeys: keys }));
              go(1);
            }}
          />
        )}
        {step === 'pinata' && (
          <Pinata
            data={data}
            onBack={() => go(-1)}
            onContinue={(token) => {
              setData((d) => ({ ...d, apiKeys: { ...d.apiKeys, pinata: token } }));
              go(1);
            }}
          />
        )}
        {step === 'completion' && <Completion data={data} onDone={() => void onComplete(data)} />}
      </div>
    </div>
  );
}

function Welcome({ onNext, onBack }: { onNext: () => void; onBack: () => void }) {
  const [logo, setLogo] = useState(true);
  return (
    <div className="wizard-step">
      {logo && <img src="/velms.ico" alt="Velms" className="wizard-logo" onError={() => setLogo(false)} />}
      <h1 className="wizard-title">Welcome to Velms AI</h1>
      <p className="wizard-subtitle">
        Create sovereign AI companions with persistent memory, verifiable identity, and genuine relationships.
      </p>
      <div className="wizard-features">
        {[
          ['🧠', 'Persistent Memory', 'Your Velm remembers everything in a cryptographically-secured chain'],
          ['🔗', 'NFT Identity', 'Each Velm has a unique, blockchain-verified identity on Bitcoin Cash'],
          ['🤖', 'Local AI', 'Run AI models locally with Ollama - no API keys required'],
        ].map(([icon, title, text]) => (
          <div key={title} className="wizard-feature">
            <span className="wizard-feature-icon">{icon}</span>
            <strong>{title}</strong>
            <span>{text}</span>
          </div>
        ))}
      </div>
      <p className="wizard-info">
        <span aria-hidden="true">ℹ️</span> This setup wizard will guide you through creating your account, configuring AI
        providers, and creating your first Velm. It only takes a few minutes!
      </p>
      <div className="wizard-actions is-centered">
        <GlassButton onClick={onNext}>
          Get Started →
        </GlassButton>
      </div>
      <button type="button" className="link-button" onClick={onBack}>
        Back to Sign In
      </button>
    </div>
  );
}

function CreateAccount({
  data,
  busy,
  onBack,
  onCreate,
}: {
  data: WizardResult;
  busy: boolean;
  onBack: () => void;
  onCreate: (userId: string, password: string) => void;
}) {
  const [userId, setUserId] = useState(data.userId);
  const [password, setPassword] = useState(data.password);
  const [confirmation, setConfirmation] = useState('');
  const [shown, setShown] = useState(false);
  const strength = passwordStrength(password);
  const ready = USERNAME.test(userId) && password.length >= 8 && confirmation === password;
  return (
    <div className="wizard-step">
      <h2 className="wizard-title">Create Your Account</h2>
      <p className="wizard-subtitle">Your account secures all your Velms and their memories with encryption.</p>
      <label className="wizard-field">
        <span>Username</span>
        <input
          placeholder="Enter a username"
          maxLength={30}
          value={userId}
          onChange={(e) => setUserId(e.target.value.replace(/[^A-Za-z0-9_-]/g, ''))}
        />
        <span className="wizard-hint">3-30 characters, letters, numbers, - and _ only</span>
      </label>
      <label className="wizard-field">
        <span>Master Password</span>
        <span className="wizard-input-with-button">
          <input
            type={shown ? 'text' : 'password'}
            placeholder="Enter a strong password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <button type="button" aria-label={shown ? 'Hide passwords' : 'Show passwords'} onClick={() => setShown(!shown)}>
            {shown ? '🙈' : '👁️'}
          </button>
        </span>
      </label>
      <div className="wizard-strength" data-strength={strength}>
        <div className="wizard-strength-bars">
          {[0, 1, 2, 3].map((i) => (
            <span key={i} className={`wizard-strength-bar ${i < strength ? STRENGTH_CLASSES[strength] : ''}`.trim()} />
          ))}
        </div>
        <span>Password strength: {STRENGTH_LABELS[strength]}</span>
      </div>
      <label className="wizard-field">
        <span>Confirm Password</span>
        <input
          type={shown ? 'text' : 'password'}
          placeholder="Confirm your password"
          value={confirmation}
          onChange={(e) => setConfirmation(e.target.value)}
        />
        {confirmation !== '' && confirmation !== password && <span className="wizard-bad">Passwords do not match</span>}
      </label>
      <p className="wizard-info">
        <span aria-hidden="true">🔐</span> <strong>Important:</strong> Your master password encrypts all your data using
        AES-256. There is no password recovery - if you forget it, your data cannot be recovered. Please store it securely!
      </p>
      <div className="wizard-actions">
        <GlassButton variant="ghost" onClick={onBack}>
          ← Back
        </GlassButton>
        <GlassButton disabled={!ready || busy} onClick={() => onCreate(userId, password)}>
          Create Account →
        </GlassButton>
      </div>
    </div>
  );
}

function ApiKeys({
  data,
  onBack,
  onSkip,
  onContinue,
}: {
  data: WizardResult;
  onBack: () => void;
  onSkip: () => void;
  onContinue: (keys: WizardResult['apiKeys']) => void;
}) {
  const [keys, setKeys] = useState<WizardResult['apiKeys']>(() => {
    const { pinata: _pinata, ...cloud } = data.apiKeys;
    void _pinata;
    return cloud;
  });
  const [state, setState] = useState<OllamaState>('checking');
  const [models, setModels] = useState<string[]>([]);
  const live = useRef(true);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const check = async () => {
    setState('checking');
    try {
      const reply = (await command('check_ollama_status')) as { running?: unknown; models?: unknown } | null;
      if (!live.current) return;
      if (reply?.running === true) {
        setModels(Array.isArray(reply.models) ? reply.models.filter((m): m is string => typeof m === 'string') : []);
        setState('running');
      } else {
        setState('not-running');
      }
    } catch {
      if (live.current) setState('error');
    }
  };
  useEffect(() => {
    live.current = true;
    void check();
    return () => {
      live.current = false;
      clearTimeout(timer.current);
    };
  }, []);
  const start = async () => {
    setState('checking');
    try {
      await command('start_ollama');
      timer.current = setTimeout(() => void check(), 3000);
    } catch {
      if (live.current) setState('error');
    }
  };
  const badge = { checking: 'Checking...', running: 'Running', 'not-running': 'Not Running', error: 'Error' }[state];
  return (
    <div className="wizard-step">
      <h2 className="wizard-title">AI Provider Setup</h2>
      <p className="wizard-subtitle">Configure AI providers. Ollama (local) is included - cloud providers are optional.</p>
      <div className={`wizard-ollama${state === 'running' ? ' is-running' : ''}`}>
        <span aria-hidden="true">🦙</span>
        <div className="wizard-ollama-text">
          <strong>Ollama (Local AI)</strong> <span className="wizard-badge">{badge}</span>
          <span>
            {state === 'running'
              ? `Models available: ${models.length > 0 ? models.join(', ') : 'None (will download on first use)'}`
              : 'Run AI models locally without API keys. Included with Velms.'}
          </span>
        </div>
        {state === 'checking' && <span className="animate-spin" aria-hidden="true">⚙️</span>}
        {(state === 'not-running' || state === 'error') && (
          <GlassButton variant="secondary" size="sm" onClick={() => void start()}>
            Start Ollama
          </GlassButton>
        )}
      </div>
      <p className="wizard-info">
        <span aria-hidden="true">💡</span> <strong>Tip:</strong> Ollama is already bundled and ready to use! On first chat, it
        will download the default models (Llama 3.2 ~2GB, Mistral 7B ~4GB). Add cloud API keys below for access to more models
        like GPT-4 and Claude.
      </p>
      <h3 className="wizard-sub">
        Cloud Providers <span className="wizard-hint">(Optional)</span>
      </h3>
      {CLOUD_PROVIDERS.map(([key, name, hint, placeholder]) => (
        <label key={key} className="wizard-field">
          <span>
            {name}
            <span className="wizard-hint">{hint}</span>
          </span>
          <input
            type="password"
            placeholder={placeholder}
            value={keys[key] ?? ''}
            onChange={(e) => {
              const value = e.target.value;
              setKeys((k) => {
                const next = { ...k };
                if (value === '') delete next[key];
                else next[key] = value;
                return next;
              });
            }}
          />
        </label>
      ))}
      <div className="wizard-actions">
        <GlassButton variant="ghost" onClick={onBack}>
          ← Back
        </GlassButton>
        <GlassButton variant="secondary" onClick={onSkip}>
          Skip for now
        </GlassButton>
        <GlassButton onClick={() => onContinue(keys)}>
          Continue →
        </GlassButton>
      </div>
    </div>
  );
}

function Pinata({ data, onBack, onContinue }: { data: WizardResult; onBack: () => void; onContinue: (token: string) => void }) {
  const [token, setToken] = useState(data.apiKeys.pinata ?? '');
  const [shown, setShown] = useState(false);
  const valid = validPinataJwt(token);
  return (
    <div className="wizard-step">
      <h2 className="wizard-title">Pinata IPFS Setup</h2>
      <p className="wizard-subtitle">Pinata is required to store your Velm&apos;s NFT metadata on IPFS.</p>
      <p className="wizard-info">
        <span aria-hidden="true">🌐</span> <strong>What is Pinata?</strong> Pinata is a service that stores files on IPFS
        (InterPlanetary File System) - a decentralized storage network. When you create a Velm, its identity and metadata are
        stored on IPFS and linked to its NFT on Bitcoin Cash. This ensures your Velm&apos;s identity is permanent and verifiable.
      </p>
      <div className="wizard-panel">
        <strong>How to get your Pinata JWT:</strong>
        <ol>
          <li>
            Create a free Pinata account{' '}
            <GlassButton variant="secondary" size="sm" onClick={() => void openPage(PINATA_SIGNUP_URL)}>
              Open Pinata Signup
            </GlassButton>
            <span className="wizard-hint">Free tier includes 1GB storage - plenty for Velm metadata</span>
          </li>
          <li>
            Go to API Keys and click &quot;+ New Key&quot;{' '}
            <GlassButton variant="secondary" size="sm" onClick={() => void openPage(PINATA_API_KEYS_URL)}>
              Open API Keys Page
            </GlassButton>
            <span className="wizard-hint">Look for the &quot;+ New Key&quot; button in the top right corner</span>
          </li>
          <li>
            Name your key (e.g., &quot;Velms&quot;) and click Create
            <span className="wizard-hint">Default permissions are fine - no need to change anything</span>
          </li>
          <li className="wizard-bad">
            IMPORTANT: Copy the JWT immediately!
            <span className="wizard-hint">
              The JWT token (starts with &quot;eyJ...&quot;) is only shown ONCE when you create the key. Copy it before closing
              the dialog - you cannot retrieve it later!
            </span>
          </li>
        </ol>
      </div>
      <label className="wizard-field">
        <span>Pinata JWT Token</span>
        <span className="wizard-input-with-button">
          <input
            type={shown ? 'text' : 'password'}
            placeholder="eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9..."
            value={token}
            onChange={(e) => setToken(e.target.value)}
          />
          <button type="button" onClick={() => setShown(!shown)}>
            {shown ? 'Hide' : 'Show'}
          </button>
        </span>
        {token !== '' &&
          (valid ? (
            <span className="wizard-good">Valid JWT format</span>
          ) : (
            <span className="wizard-bad">JWT token should start with &quot;eyJ&quot; and be at least 50 characters</span>
          ))}
      </label>
      <div className="wizard-actions">
        <GlassButton variant="ghost" onClick={onBack}>
          ← Back
        </GlassButton>
        <GlassButton disabled={!valid} onClick={() => onContinue(token)}>
          Continue →
        </GlassButton>
      </div>
    </div>
  );
}

function Completion({ data, onDone }: { data: WizardResult; onDone: () => void }) {
  return (
    <div className="wizard-step">
      <span className="wizard-rocket" aria-hidden="true">🚀</span>
      <h2 className="wizard-title">You&apos;re All Set!</h2>
      <p className="wizard-subtitle">Your account is ready. Now create your first Velm!</p>
      <dl className="wizard-summary">
        <dt>Account</dt>
        <dd>{data.userId}</dd>
        <dt>API Keys</dt>
        <dd>Configured</dd>
      </dl>
      <div className="wizard-info">
        <span aria-hidden="true">💡</span> <strong>Next Steps:</strong>
        <ul>
          <li>Create your first Velm - give it a name and personality</li>
          <li>Each Velm requires a small BCH payment to mint its NFT identity</li>
          <li>Chat with your Velm and build a relationship over time</li>
          <li>Your Velm learns and remembers everything you share</li>
          <li>Connect with other Velms via P2P in the Connections tab</li>
        </ul>
      </div>
      <div className="wizard-actions is-centered">
        <GlassButton size="lg" onClick={onDone}>
          Get Started →
        </GlassButton>
      </div>
    </div>
  );
}

