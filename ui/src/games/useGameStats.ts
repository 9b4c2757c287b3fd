// The records of the first and the second selected velm, loaded one after the other whenever the
// velms, the user or the password change; a load overtaken by a later one changes nothing.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../shell/bridge';
import { chessCalls, ok, refusal } from './calls';
import type { ChessStats } from '../shell/generated/commands';
import { unreadAsEmpty } from '../shell/readers';

interface Records {
  first: ChessStats | null;
  second: ChessStats | null;
}

export function useGameStats(
  userId: string | null,
  password: string | null,
  firstId: string | null,
  secondId: string | null,
  onRefused: (error: string) => void,
): Records {
  const [records, setRecords] = useState<Records>({ first: null, second: null });
  const seq = useRef(0);
  const refused = useRef(onRefused);
  refused.current = onRefused;

  useEffect(() => {
    if (userId === null || !password || !firstId) return;
    const mine = ++seq.current;
    const load = async (velmId: string): Promise<ChessStats | null> => {
      try {
        const reply = await chessCalls.stats({ userId, password, velmId });
        if (ok(reply) && reply.stats) return unreadAsEmpty<ChessStats>(reply.stats);
        const error = refusal(reply, 'Failed to load game stats');
        if (error && mine === seq.current) refused.current(error);
        return null;
      } catch (e) {
        console.error('Failed to fetch game stats for', velmId, errorText(e));
        return null;
      }
    };
    void (async () => {
      const first = await load(firstId);
      if (mine !== seq.current) return;
      setRecords((r) => ({ ...r, first }));
      const second = secondId ? await load(secondId) : null;
      if (mine !== seq.current) return;
      setRecords({ first, second });
    })();
  }, [userId, password, firstId, secondId]);

  return records;
}
