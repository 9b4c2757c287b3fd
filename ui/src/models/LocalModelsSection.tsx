// "📦 Local Models": the local model server's installed models (update one, update all, download
// a new one, with the progress of the running pull), then the local speech and embedding models.
import { createContext, Fragment, useCallback, useContext, useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { isUnreadablePayload } from '../shell/events';
import { knownValue } from '../shell/readers';
import { useShellEvent } from '../shell/useShellEvent';
import { addMissed, useMissedEvents, type MissedCount } from '../shell/missedEvents';
import { MissedUpdates } from '../common/MissedUpdates';
import { formatBytes } from './format';
import { SpeechModelsPart, useSpeechModels, type SpeechModels } from './SpeechModels';

export const PULL_PROGRESS_EVENT = 'ollama-pull-progress';

/** A pull's progress as the section shows it. */
interface PullShown {
  status: string;
  completed?: number | null;
  total?: number | null;
}

/** A single pull that failed: its text stays where it was asked for until the user acts. */
interface PullFailure {
  name: string;
  text: string;
  /** Asked for by the new-model field (else by the model's own row). */
  fromField: boolean;
}

interface LocalModelsState {
  installed: string[];
  pulling: string | null;
  progress: PullShown | null;
  /** Progress events of the last pull that the page missed (undefined: none): told under its bar,
   * and still after it ended, until the next pull begins. */
  missed: MissedCount | undefined;
  /** The new-model field's text: kept while its pull runs and after it failed. */
  draft: string;
  setDraft(text: string): void;
  failure: PullFailure | null;
  dismissFailure(): void;
  refresh(): void;
  pull(name: string, fromField?: boolean): void;
  pullAll(): void;
  speech: SpeechModels;
}

const LocalModelsContext = createContext<LocalModelsState | null>(null);

export function LocalModelsState({ children }: { children?: ReactNode }) {
  const [installed, setInstalled] = useState<string[]>([]);
  const [draft, setDraftText] = useState('');
  const [failure, setFailure] = useState<PullFailure | null>(null);
  const setDraft = useCallback((text: string) => {
    setDraftText(text);
    setFailure((f) => (f?.fromField ? null : f));
  }, []);
  const dismissFailure = useCallback(() => setFailure(null), []);
  const [pulling, setPulling] = useState<string | null>(null);
  const [progress, setProgress] = useState<PullShown | null>(null);
  const [missed, setMissedState] = useState<MissedCount | undefined>(undefined);
  const missedNow = useRef<MissedCount | undefined>(undefined);
  const setMissed = useCallback((count: MissedCount | undefined) => {
    missedNow.current = count;
    setMissedState(count);
  }, []);
  const speech = useSpeechModels();
  // Whether a pull runs, current between renders (one pull at a time).
  const busy = useRef(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const refresh = useCallback(() => {
    command('check_ollama_status').then(
      (reply) => {
        if (live.current && reply?.running === true && Array.isArray(reply.models)) {
          setInstalled(reply.models.filter((m): m is string => typeof m === 'string'));
        }
      },
      (error) => console.error('Failed to check Ollama models:', error),
    );
  }, []);

  // A line that does not read says nothing of the pull; a count that did not read is not shown.
  useShellEvent(PULL_PROGRESS_EVENT, (payload) => {
    if (isUnreadablePayload(payload) || typeof payload.status !== 'string') return;
    if (payload.status === 'done') {
      setProgress(null);
      setPulling(null);
      refresh();
    } else {
      setProgress({ status: payload.status, completed: knownValue(payload.completed ?? null), total: knownValue(payload.total ?? null) });
    }
  });

  // Events missed during a pull may have been its progress or its end ("done"): told under its bar,
  // the installed models read again, and a pull whose command answered is over without its "done".
  useMissedEvents(pulling !== null, [PULL_PROGRESS_EVENT], (count) => {
    setMissed(addMissed(missedNow.current, count));
    refresh();
  });

  const pullOne = useCallback(
    async (name: string): Promise<string | null> => {
      setPulling(name);
      setProgress({ status: 'starting...' });
      setMissed(undefined);
      try {
        await command('pull_ollama_model', { modelName: name });
        if (missedNow.current !== undefined && live.current) {
          setPulling(null);
          setProgress(null);
          refresh();
        }
        return null;
      } catch (error) {
        return errorText(error);
      }
    },
    [refresh, setMissed],
  );

  const pull = useCallback(
    (name: string, fromField = false) => {
      if (busy.current || name === '') return;
      busy.current = true;
      setFailure(null);
      void (async () => {
        const failed = await pullOne(name);
        busy.current = false;
        if (!live.current) return;
        if (failed !== null) {
          setPulling(null);
          setProgress(null);
          setFailure({ name, text: `Failed to pull ${name}: ${failed}`, fromField });
        } else if (fromField) {
          // Pulled: the field is emptied, unless it holds something else by now.
          setDraftText((text) => (text.trim() === name ? '' : text));
        }
      })();
    },
    [pullOne],
  );

  const pullAll = useCallback(() => {
    if (busy.current || installed.length === 0) return;
    busy.current = true;
    const list = [...installed];
    void (async () => {
      let lastFailed = false;
      for (const name of list) {
        const failed = await pullOne(name);
        lastFailed = failed !== null;
        if (lastFailed) console.error(`Failed to pull ${name}:`, failed);
      }
      busy.current = false;
      // A failed last pull sends no "done": the section leaves its pulling state itself.
      if (lastFailed && live.current) {
        setPulling(null);
        setProgress(null);
      }
    })();
  }, [installed, pullOne]);

  return (
    <LocalModelsContext.Provider value={{ installed, pulling, progress, missed, draft, setDraft, failure, dismissFailure, refresh, pull, pullAll, speech }}>
      {children}
    </LocalModelsContext.Provider>
  );
}

function useLocalModels(): LocalModelsState {
  const state = useContext(LocalModelsContext);
  if (!state) throw new Error('useLocalModels must be used within LocalModelsState');
  return state;
}

/** A failed pull's reason, brought into view as it appears (the section may run below the fold). */
function PullFailureBox({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.scrollIntoView?.({ block: 'nearest' }), []);
  return (
    <div ref={box} className="settings-error-box" role="alert" data-field="pull-failure">
      <span>{text}</span>
      <button type="button" className="link-button" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

export function LocalModelsSection() {
  const { installed, pulling, progress, missed, draft: name, setDraft: setName, failure, dismissFailure, refresh, pull, pullAll, speech } = useLocalModels();
  // Each opening of the section (its body is built anew) checks the server and the speech models.
  const checkSpeech = useRef(speech.check);
  checkSpeech.current = speech.check;
  useEffect(() => {
    refresh();
    void checkSpeech.current();
  }, [refresh]);
  const newModelId = useId();
  const busy = pulling !== null;
  const total = progress?.total ?? 0;
  const download = () => {
    const trimmed = name.trim();
    if (trimmed === '' || busy) return;
    pull(trimmed, true);
  };
  // A failed pull's reason, at the place it was asked for, until the user acts or dismisses it.
  const failureAt = (fromField: boolean, model?: string) =>
    failure && failure.fromField === fromField && (fromField || failure.name === model) ? <PullFailureBox text={failure.text} onDismiss={dismissFailure} /> : null;
  return (
    <>
      <p className="text-secondary">Update AI models (Ollama) and voice/embedding models (Kokoro TTS, Sentence Transformers).</p>
      <h3 className="settings-sub">🤖 AI Models (Ollama)</h3>
      {installed.length > 0 ? (
        <>
          {installed.map((model) => (
            <Fragment key={model}>
              <div className="settings-row">
                <span>
                  <code>{model}</code> <span className="settings-success">✓ installed</span>
                </span>
                <button type="button" className="glass-button glass-button-secondary glass-button-sm" disabled={busy} onClick={() => pull(model)}>
                  {pulling === model ? 'Updating...' : 'Update'}
                </button>
              </div>
              {failureAt(false, model)}
            </Fragment>
          ))}
          <button type="button" className="glass-button glass-button-primary glass-button-sm full-width" disabled={busy} onClick={pullAll}>
            {busy ? `Updating ${pulling}...` : 'Update All Ollama Models'}
          </button>
        </>
      ) : (
        <p className="text-tertiary">No Ollama models installed yet.</p>
      )}
      {progress && (
        <div className="settings-progress" role="status">
          <span>{progress.status}</span>
          {total > 0 && (
            <>
              <span className="settings-help">
                {formatBytes(progress.completed ?? 0)} / {formatBytes(total)}
              </span>
              <div className="settings-bar">
                <span style={{ width: `${Math.min(100, ((progress.completed ?? 0) / total) * 100)}%` }} />
              </div>
            </>
          )}
        </div>
      )}
      {missed !== undefined && <MissedUpdates count={missed} of="this download" />}
      <label className="settings-help" htmlFor={newModelId}>
        Download a new model (e.g. llama3.2:3b)
      </label>
      <div className="settings-row">
        <input
          id={newModelId}
          className="settings-text"
          placeholder="model:tag"
          value={name}
          disabled={busy}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') download();
          }}
        />
        <button type="button" className="glass-button glass-button-primary glass-button-sm" disabled={busy || name.trim() === ''} onClick={download}>
          Download
        </button>
      </div>
      {failureAt(true)}
      <SpeechModelsPart {...speech} />
    </>
  );
}
