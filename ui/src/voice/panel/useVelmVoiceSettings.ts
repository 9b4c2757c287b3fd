// The selected velm's voice settings: read whenever the velm or the master password changes, to
// report a velm whose settings the backend cannot read. A reply for a velm no longer selected is
// dropped.
import { useEffect, useRef } from 'react';
import { command } from '../../shell/commands';

export function useVelmVoiceSettings(
  userId: string | null,
  velmId: string | null,
  password: string | null,
  setError: (text: string) => void,
) {
  const seq = useRef(0);
  useEffect(() => {
    const mine = ++seq.current;
    if (!userId || !velmId || !password) return;
    command('get_voice_settings', { userId, velmId, password }).then(
      (reply) => {
        if (mine !== seq.current) return;
        if (reply?.success !== true) setError(typeof reply?.error === 'string' && reply.error ? reply.error : 'Failed to load voice settings');
      },
      (error: unknown) => {
        if (mine !== seq.current) return;
        setError(error instanceof Error ? error.message : 'Failed to load voice settings');
      },
    );
    return () => {
      seq.current += 1;
    };
  }, [userId, velmId, password, setError]);
}
