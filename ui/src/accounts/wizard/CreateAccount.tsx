import { useState } from 'react';
import { GlassButton } from '../../common/GlassButton';
import type { WizardResult } from '../../shell/slotProps';
import { passwordStrength, STRENGTH_CLASSES, STRENGTH_LABELS, USERNAME } from './rules';

export function CreateAccount({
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
