// Incoming introductions: the velm's own advice on each when asked, accept and reject.
import { useRef, useState, type ReactNode } from 'react';
import { FOCUS_NEXT, OUTCOME, useFocusKept } from '../../common/focus';
import { useAuthStore } from '../../shell/AuthStore';
import { command } from '../../shell/commands';
import type { PendingIntroduction } from '../../shell/generated/commands';
import { capitalize } from '../format';

export interface Evaluation {
  recommendation: string;
  reasoning: string;
  response_message: string;
}

export interface PendingIntroductionsListProps {
  pending: PendingIntroduction[];
  onAccept(relayId: string): void;
  onReject(relayId: string): void;
  loading: boolean;
  velmId: string;
}

const badgeKind = (r: string) => (r === 'accept' ? 'is-success' : r === 'reject' ? 'is-danger' : 'is-warning');

export function PendingIntroductionsList({ pending, onAccept, onReject, loading, velmId }: PendingIntroductionsListProps) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const [evaluations, setEvaluations] = useState<Record<string, Evaluation>>({});
  const [running, setRunning] = useState<Set<string>>(new Set());
  const runningRef = useRef(new Set<string>());
  const [open, setOpen] = useState<string | null>(null);

  const ask = async (intro: PendingIntroduction) => {
    const id = intro.relay_id;
    if (runningRef.current.has(id)) return;
    runningRef.current.add(id);
    setRunning(new Set(runningRef.current));
    try {
      const r = await command('evaluate_introduction', {
        userId: userId ?? '',
        velmId,
        fromName: intro.from_name,
        introMessage: `Introduction request from ${intro.from_name}`,
        password: password ?? '',
      });
      if (r.success && r.recommendation)
        setEvaluations((e) => ({ ...e, [id]: { recommendation: r.recommendation ?? '', reasoning: r.reasoning ?? '', response_message: r.response_message ?? '' } }));
      else console.error('Evaluation failed:', r.error);
    } catch (e) {
      console.error('Failed to evaluate introduction:', e);
    } finally {
      runningRef.current.delete(id);
      setRunning(new Set(runningRef.current));
    }
  };

  if (pending.length === 0)
    return (
      <div className="rel-connect-card rel-connect-empty">
        <strong>No pending introduction requests</strong>
        <p>When other Velms want to connect, their requests will appear here.</p>
      </div>
    );
  return (
    <div className="rel-connect-list">
      {pending.map((p) => {
        const ev = evaluations[p.relay_id];
        const rec = ev?.recommendation ?? '';
        return (
          <IntroductionRow key={p.relay_id} relayId={p.relay_id}>
            <div className="rel-connect-main">
              <h4>
                {p.from_name}{' '}
                {ev ? (
                  // The velm's own advice, labelled as such.
                  <span className={`rel-badge ${badgeKind(rec)}`} title="Your Velm's advice" tabIndex={-1} {...{ [OUTCOME]: '' }}>
                    AI: {capitalize(rec)}
                  </span>
                ) : running.has(p.relay_id) ? (
                  <span className="rel-pulse" tabIndex={-1} {...{ [OUTCOME]: '' }}>
                    Thinking...
                  </span>
                ) : (
                  <button type="button" className="rel-button is-small" onClick={() => void ask(p)}>Ask AI</button>
                )}
              </h4>
              <code>{p.from_commitment.slice(0, 16)}...</code>
              {ev && (
                <button type="button" className="rel-link" onClick={() => setOpen(open === p.relay_id ? null : p.relay_id)}>
                  {open === p.relay_id ? 'Hide AI analysis' : 'Show AI analysis'}
                </button>
              )}
              {ev && open === p.relay_id && (
                <div className="rel-analysis">
                  <p>Reasoning: {ev.reasoning}</p>
                  {rec === 'accept' && ev.response_message && <p>Suggested response: "{ev.response_message}"</p>}
                </div>
              )}
            </div>
            <div className="rel-connect-side">
              <button type="button" className={`rel-button${rec === 'accept' ? ' is-primary' : ''}`} disabled={loading} onClick={() => onAccept(p.relay_id)}>Accept</button>
              <button type="button" className={`rel-button${rec === 'reject' ? ' is-danger' : ''}`} disabled={loading} onClick={() => onReject(p.relay_id)}>Reject</button>
            </div>
          </IntroductionRow>
        );
      })}
    </div>
  );
}

/**
 * One introduction's row: once "Ask AI" pressed in it is replaced, the focus goes to what the ask
 * came to (the velm's advice), never to "Accept" beside it, which the next Enter would press.
 */
function IntroductionRow({ relayId, children }: { relayId: string; children: ReactNode }) {
  const row = useRef<HTMLDivElement>(null);
  useFocusKept(row, FOCUS_NEXT.introduction);
  return (
    <div ref={row} className="rel-connect-card" data-relay={relayId}>
      {children}
    </div>
  );
}
