import { useState } from 'react';
import { GlassButton } from '../../common/GlassButton';
import type { WizardKeyField, WizardResult } from '../../shell/slotProps';
import { useOllamaStatus } from './useOllamaStatus';

const CLOUD_PROVIDERS: [Exclude<WizardKeyField, 'pinata'>, string, string, string][] = [
  ['openai', 'OpenAI ', '(GPT-4, DALL-E)', 'sk-...'],
  ['anthropic', 'Anthropic ', '(Claude)', 'sk-ant-...'],
  ['google', 'Google AI ', '(Gemini)', 'AIza...'],
  ['deepseek', 'DeepSeek ', '(R1, V3)', 'sk-...'],
  ['perplexity', 'Perplexity ', '(Sonar)', 'pplx-...'],
  ['venice', 'Venice ', '(Private AI)', '...'],
  ['nanogpt', 'NanoGPT ', '(Pay-per-prompt)', '...'],
];

export function ApiKeys({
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
  const { state, models, start } = useOllamaStatus();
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
