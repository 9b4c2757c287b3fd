// The set-up wizard: welcome, account creation, provider keys (with the local model server's
// state), the pinning service's token, and the end, which hands the collected data to the app root.
// The steps are parts of ./wizard; the state is useSetupWizard's.
import { useEffect, useRef } from 'react';
import { FOCUS_NEXT, focusLost } from '../common/focus';
import type { SetupWizardProps } from '../shell/slotProps';
import { ApiKeys } from './wizard/ApiKeys';
import { Completion } from './wizard/Completion';
import { CreateAccount } from './wizard/CreateAccount';
import { Pinata } from './wizard/Pinata';
import { useSetupWizard } from './wizard/useSetupWizard';
import { Welcome } from './wizard/Welcome';
import { WizardError } from './wizard/WizardError';
import { WizardProgress } from './wizard/WizardProgress';
import './accounts.css';
import './wizard.css';

export type { SetupWizardProps, WizardKeyField, WizardResult } from '../shell/slotProps';
export { passwordStrength, STRENGTH_LABELS, validPinataJwt, WIZARD_STEPS } from './wizard/rules';

export function SetupWizard({ onComplete, onBack }: SetupWizardProps) {
  const wizard = useSetupWizard();
  const { step, data, error, busy, go } = wizard;
  // Shown in place of the sign-in screen, whose control went with it: the focus starts on the
  // wizard's first control, where the first Tab or Enter of a keyboard user lands.
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (box.current && focusLost()) FOCUS_NEXT.screenShown(box.current)?.focus();
  }, []);

  return (
    <div className="wizard-overlay" data-screen="SetupWizard">
      <div className="wizard-container glass-card" ref={box}>
        <WizardProgress index={wizard.index} />
        {error && <WizardError error={error} onDismiss={wizard.dismissError} />}
        {busy && (
          <div className="wizard-busy">
            <span className="animate-spin" aria-hidden="true">⚙️</span> Processing...
          </div>
        )}
        {step === 'welcome' && <Welcome onNext={() => go(1)} onBack={onBack} />}
        {step === 'create-account' && (
          <CreateAccount data={data} busy={busy} onBack={() => go(-1)} onCreate={wizard.createAccount} />
        )}
        {step === 'api-keys' && (
          <ApiKeys data={data} onBack={() => go(-1)} onSkip={wizard.skipKeys} onContinue={wizard.setKeys} />
        )}
        {step === 'pinata' && <Pinata data={data} onBack={() => go(-1)} onContinue={wizard.setPinata} />}
        {step === 'completion' && <Completion data={data} onDone={() => void onComplete(data)} />}
      </div>
    </div>
  );
}
