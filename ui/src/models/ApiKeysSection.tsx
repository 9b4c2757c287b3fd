// "🔑 API Keys": the providers' stored keys: save, test, delete.
import './models.css';
import { createContext, useCallback, useContext, useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { useSettings } from '../shell/settingsSections';

export const API_KEY_PROVIDERS: { provider: string; label: string; placeholder: string }[] = [
  { provider: 'openai', label: 'OpenAI', placeholder: 'sk-...' },
  { provider: 'anthropic', label: 'Anthropic (Claude)', placeholder: 'sk-ant-...' },
  { provider: 'google', label: 'Google AI (Gemini)', placeholder: 'AIza...' },
  { provider: 'deepseek', label: 'DeepSeek', placeholder: 'sk-...' },
  { provider: 'perplexity', label: 'Perplexity', placeholder: 'pplx-...' },
  { provider: 'venice', label: 'Venice (Private AI)', placeholder: '...' },
  { provider: 'nanogpt', label: 'NanoGPT (Pay-per-prompt)', placeholder: '...' },
  { provider: 'pinata_jwt', label: 'Pinata IPFS', placeholder: 'eyJ...' },
  { provider: 'elevenlabs', label: 'ElevenLabs (TTS)', placeholder: '...' },
  { provider: 'deepgram', label: 'Deepgram (STT)', placeholder: '...' },
];

export const KEY_PAGES: [string, string][] = [
  ['OpenAI', 'https://platform.openai.com/api-keys'],
  ['Anthropic', 'https://console.anthropic.com/settings/keys'],
  ['Google', 'https://aistudio.google.com/app/apikey'],
  ['DeepSeek', 'https://platform.deepseek.com/api_keys'],
  ['Perplexity', 'https://www.perplexity.ai/settings/api'],
  ['Venice', 'https://venice.ai/settings/api'],
  ['NanoGPT', 'https://nano-gpt.com/api'],
  ['Pinata', 'https://app.pinata.cloud/developers/api-keys'],
];

interface KeyStatus {
  configured: boolean;
  validated?: boolean;
  message?: string;
}

interface KeysState {
  statuses: Record<string, KeyStatus>;
  setStatus(provider: string, status: Partial<KeyStatus>): void;
}

const KeysContext = createContext<KeysState | null>(null);

/** The key statuses, loaded with the tab and again when the user or the password changes. */
export function ApiKeysState({ children }: { children?: ReactNode }) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const [statuses, setStatuses] = useState<Record<string, KeyStatus>>({});
  const seq = useRef(0);
  useEffect(() => {
    if (!userId || password === null) return;
    const mine = ++seq.current;
    command('get_configured_api_keys', { userId, password }).then(
      (reply) => {
        if (mine !== seq.current) return;
        if (!Array.isArray(reply?.providers)) {
          console.error('Failed to load configured keys:', reply);
          return;
        }
        setStatuses(Object.fromEntries(API_KEY_PROVIDERS.map(({ provider }) => [provider, { configured: reply.providers.includes(provider) }])));
      },
      (error) => console.error('Failed to load configured keys:', error),
    );
  }, [userId, password]);
  const setStatus = useCallback(
    (provider: string, status: Partial<KeyStatus>) =>
      setStatuses((s) => ({ ...s, [provider]: Object.assign({ configured: false }, s[provider], status) })),
    [],
  );
  return <KeysContext.Provider value={{ statuses, setStatus }}>{children}</KeysContext.Provider>;
}

function useKeys(): KeysState {
  const state = useContext(KeysContext);
  if (!state) throw new Error('useKeys must be used within ApiKeysState');
  return state;
}

export function ApiKeysSection() {
  const { statuses, setStatus } = useKeys();
  const { showNotice } = useSettings();
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const idPrefix = useId();
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [shown, setShown] = useState<Record<string, boolean>>({});
  const [saving, setSaving] = useState<string | null>(null);
  const [testing, setTesting] = useState<string | null>(null);

  const save = async (provider: string, label: string) => {
    const value = typed[provider] ?? '';
    if (value.trim() === '') {
      showNotice('Please enter an API key', 'error');
      return;
    }
    setSaving(provider);
    try {
      const reply = await command('save_api_key', { userId, provider, apiKey: value, password });
      if (reply.success) {
        setStatus(provider, { configured: true });
        setTyped((t) => ({ ...t, [provider]: '' }));
        showNotice(`${label} API key saved successfully`);
      } else {
        showNotice(`Failed to save API key: ${reply.error ?? ''}`, 'error');
      }
    } catch (error) {
      console.error('Failed to save API key:', error);
      showNotice(`Error saving API key: ${errorText(error)}`, 'error');
    } finally {
      setSaving(null);
    }
  };

  const test = async (provider: string, label: string) => {
    const value = typed[provider] ?? '';
    const stored = statuses[provider]?.configured === true;
    if (value.trim() === '' && !stored) {
      showNotice('Please enter an API key to validate', 'error');
      return;
    }
    setTesting(provider);
    try {
      const reply = await command(
        'validate_api_key',
        value.trim() !== '' ? { userId, provider, apiKey: value } : { userId, provider, apiKey: '__SAVED__', password },
      );
      setStatus(provider, { validated: reply.valid, message: reply.message });
      showNotice(`${label}: ${reply.message}`, reply.valid ? 'success' : 'error');
    } catch (error) {
      console.error('Failed to validate API key:', error);
      setStatus(provider, { validated: false, message: errorText(error) });
      showNotice(`Error validating API key: ${errorText(error)}`, 'error');
    } finally {
      setTesting(null);
    }
  };

  const remove = async (provider: string, label: string) => {
    if (!window.confirm(`Are you sure you want to delete the ${label} API key?`)) return;
    try {
      const reply = await command('delete_api_key', { userId, provider, password });
      if (reply.success) {
        setStatus(provider, { configured: false, validated: undefined, message: undefined });
        showNotice(`${label} API key deleted`);
      } else {
        showNotice(`Failed to delete API key: ${reply.error ?? ''}`, 'error');
      }
    } catch (error) {
      console.error('Failed to delete API key:', error);
      showNotice(`Error deleting API key: ${errorText(error)}`, 'error');
    }
  };

  return (
    <>
      <p className="text-secondary">Your API keys are encrypted with your master password and stored securely.</p>
      {API_KEY_PROVIDERS.map(({ provider, label, placeholder }) => {
        const status = statuses[provider];
        const value = typed[provider] ?? '';
        return (
          <div key={provider} className="api-key-row" data-provider={provider}>
            <div className="settings-row">
              <label htmlFor={`${idPrefix}-${provider}`}>
                {label} {status?.configured && <span className="settings-badge">✓</span>}{' '}
                {status?.validated === true && <span className="settings-success">Valid</span>}
                {status?.validated === false && <span className="settings-error">Invalid</span>}
              </label>
              {status?.configured && (
                <button type="button" className="link-button" onClick={() => void remove(provider, label)}>
                  Delete
                </button>
              )}
            </div>
            <div className="api-key-controls">
              <span className="api-key-field">
                <input
                  type={shown[provider] ? 'text' : 'password'}
                  id={`${idPrefix}-${provider}`}
                  placeholder={placeholder}
                  aria-label={`${label} API key`}
                  value={value}
                  onChange={(e) => {
                    const next = e.target.value;
                    console.debug(`[API Key] handleKeyChange called for ${provider}, value length: ${next.length}`);
                    setTyped((t) => ({ ...t, [provider]: next }));
                    setStatus(provider, { validated: undefined, message: undefined });
                  }}
                />
                <button
                  type="button"
                  title={shown[provider] ? 'Hide' : 'Show'}
                  onClick={() => setShown((s) => ({ ...s, [provider]: !s[provider] }))}
                >
                  {shown[provider] ? '👁️' : '🔒'}
                </button>
              </span>
              <button
                type="button"
                className="glass-button glass-button-secondary glass-button-sm"
                disabled={testing === provider || (value === '' && !status?.configured)}
                onClick={() => void test(provider, label)}
              >
                {testing === provider ? '...' : 'Test'}
              </button>
              <button
                type="button"
                className="glass-button glass-button-primary glass-button-sm"
                disabled={saving === provider || value === ''}
                onClick={() => void save(provider, label)}
              >
                {saving === provider ? '...' : 'Save'}
              </button>
            </div>
            {status?.message && (
              <span className={status.validated === false ? 'settings-error' : 'settings-success'}>{status.message}</span>
            )}
          </div>
        );
      })}
      <p className="settings-help">
        Get API keys:{' '}
        {KEY_PAGES.map(([name, url]) => (
          <button key={name} type="button" className="link-button" onClick={() => void command('open_external_url', { url }).catch(() => undefined)}>
            {name}
          </button>
        ))}
      </p>
    </>
  );
}
