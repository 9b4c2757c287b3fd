import { useState } from 'react';
import { GlassButton } from '../../common/GlassButton';
import { PINATA_API_KEYS_URL, PINATA_SIGNUP_URL } from '../../shell/settings';
import type { WizardResult } from '../../shell/slotProps';
import { openPage } from './openPage';
import { validPinataJwt } from './rules';

export function Pinata({ data, onBack, onContinue }: { data: WizardResult; onBack: () => void; onContinue: (token: string) => void }) {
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
