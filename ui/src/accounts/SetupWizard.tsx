import { useState } from 'react';
import { GlassButton } from '../common/GlassButton';
import { GlassInput } from '../common/GlassInput';
import { Placeholder } from '../common/Placeholder';
import type { SetupWizardProps } from '../shell/slots';
import './accounts.css';

export { WIZARD_KEY_FIELDS } from '../shell/slots';
export type { SetupWizardProps, WizardKeyField, WizardResult } from '../shell/slots';

/** Stand-in for the set-up wizard: collects what it hands over and completes. */
export function SetupWizard({ onComplete, onBack }: SetupWizardProps) {
  const [userId, setUserId] = useState('');
  const [password, setPassword] = useState('');
  const [dataDir, setDataDir] = useState('');
  const [openai, setOpenai] = useState('');
  return (
    <div className="full-screen centered">
      <Placeholder name="SetupWizard">
        <div className="login-form">
          <GlassInput label="Username" value={userId} onChange={(e) => setUserId(e.target.value)} />
          <GlassInput label="Master password" type="password" value={password} onChange={(e) => setPassword(e.target.value)} />
          <GlassInput label="Data folder" value={dataDir} onChange={(e) => setDataDir(e.target.value)} />
          <GlassInput label="OpenAI key" value={openai} onChange={(e) => setOpenai(e.target.value)} />
          <div className="placeholder-actions">
            <GlassButton variant="ghost" onClick={onBack}>
              Back
            </GlassButton>
            <GlassButton onClick={() => onComplete({ userId: userId.trim(), password, dataDir, apiKeys: { openai } })}>
              Finish
            </GlassButton>
          </div>
        </div>
      </Placeholder>
    </div>
  );
}
