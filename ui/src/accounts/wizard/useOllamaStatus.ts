// The local model server's state as the provider step shows it: checked when the step opens, and
// checked again 3 s after a start was asked for. A reply that comes after the step closed is dropped.
import { useEffect, useRef, useState } from 'react';
import { command } from '../../shell/commands';

export type OllamaState = 'checking' | 'running' | 'not-running' | 'error';

export function useOllamaStatus() {
  const [state, setState] = useState<OllamaState>('checking');
  const [models, setModels] = useState<string[]>([]);
  const live = useRef(true);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const check = async () => {
    setState('checking');
    try {
      const reply = await command('check_ollama_status');
      if (!live.current) return;
      if (reply?.running === true) {
        setModels(Array.isArray(reply.models) ? reply.models.filter((m): m is string => typeof m === 'string') : []);
        setState('running');
      } else {
        setState('not-running');
      }
    } catch {
      if (live.current) setState('error');
    }
  };
  useEffect(() => {
    live.current = true;
    void check();
    return () => {
      live.current = false;
      clearTimeout(timer.current);
    };
  }, []);
  const start = async () => {
    setState('checking');
    try {
      await command('start_ollama');
      timer.current = setTimeout(() => void check(), 3000);
    } catch {
      if (live.current) setState('error');
    }
  };
  return { state, models, start };
}
