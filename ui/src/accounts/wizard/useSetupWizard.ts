// The wizard's state: the step, the data collected so far, the error shown above the step and the
// busy mark while the account is being created. A failed creation logs the backend's diagnostics;
// a creation that throws names the backend's folder when the diagnostics say it was not found.
import { useState } from 'react';
import { command } from '../../shell/commands';
import type { WizardResult } from '../../shell/slotProps';
import { WIZARD_STEPS, type Step } from './rules';

export function useSetupWizard() {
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
  const createAccount = async (userId: string, password: string) => {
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
          console.log('[CreateAccount] Backend diagnostics:', await command('get_backend_diagnostics'));
        } catch (e) {
          console.log('[CreateAccount] Failed to get diagnostics:', e);
        }
        setError(text);
      }
    } catch {
      let text = 'Failed to create account';
      try {
        const diagnostics = await command('get_backend_diagnostics');
        console.log('[CreateAccount] Backend diagnostics on error:', diagnostics);
        if (diagnostics?.backend_found === false) text += ` [Backend not found at: ${String(diagnostics.exe_dir)}]`;
      } catch {
        // the diagnostics add nothing then
      }
      setError(text);
    } finally {
      setBusy(false);
    }
  };
  const skipKeys = () => {
    setData((d) => ({ ...d, apiKeys: {} }));
    go(1);
  };
  const setKeys = (keys: WizardResult['apiKeys']) => {
    setData((d) => ({ ...d, apiKeys: keys }));
    go(1);
  };
  const setPinata = (token: string) => {
    setData((d) => ({ ...d, apiKeys: { ...d.apiKeys, pinata: token } }));
    go(1);
  };
  return { step, index, data, error, busy, go, dismissError: () => setError(null), createAccount, skipKeys, setKeys, setPinata };
}
