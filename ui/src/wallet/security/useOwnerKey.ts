// The owner-key part of the security dialog: the typed WIF key or seed phrase, saving, deleting.
import { useCallback, useState } from 'react';
import { command } from '../../shell/commands';
import type { GenericSuccessResponse } from '../../shell/generated/commands';

const shownFailure = (failure: unknown, fallback: string) => (failure instanceof Error ? failure.message : fallback);

export function useOwnerKey(userId: string, password: string, nftAddress: string, onSave: () => void) {
  const [wif, setWif] = useState('');
  const [seed, setSeed] = useState('');
  const [tab, setTab] = useState<'seed' | 'wif'>('seed');
  const [showWif, setShowWif] = useState(false);
  const [showSeed, setShowSeed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  /** Forgets every secret typed and hides the fields again (on close). */
  const clearSecrets = useCallback(() => {
    setWif('');
    setSeed('');
    setShowWif(false);
    setShowSeed(false);
    setError(null);
  }, []);

  const store = async (run: () => Promise<GenericSuccessResponse | null>, fallback: string, done: () => void) => {
    setSaving(true);
    setError(null);
    try {
      const reply = await run();
      if (reply?.success === true) {
        done();
        onSave();
      } else {
        setError(reply?.error || fallback);
      }
    } catch (failure) {
      setError(shownFailure(failure, fallback));
    } finally {
      setSaving(false);
    }
  };

  const importSeed = () => {
    const phrase = seed.trim();
    if (!phrase || saving) return;
    void store(
      () => command('import_seed_phrase', { userId, nftAddress, seedPhrase: phrase, password }),
      'Failed to import seed phrase',
      () => setSeed(''),
    );
  };

  const saveWif = () => {
    if (!wif.trim() || saving) return;
    void store(
      () => command('save_owner_key', { userId, nftAddress, ownerWif: wif, password }),
      'Failed to save key',
      () => setWif(''),
    );
  };

  const deleteKey = async () => {
    if (deleting) return;
    setDeleting(true);
    setError(null);
    try {
      const reply = await command('delete_owner_key', { userId, nftAddress, password });
      // A refusal is shown; the key stays stored.
      if (reply?.success === false) setError(reply.error || 'Failed to delete key');
      else onSave();
    } catch (failure) {
      setError(shownFailure(failure, 'Failed to delete key'));
    } finally {
      setDeleting(false);
    }
  };

  return {
    wif, setWif, seed, setSeed, tab, setTab, showWif, setShowWif, showSeed, setShowSeed,
    saving, deleting, error, setError, importSeed, saveWif, deleteKey, clearSecrets,
  };
}
