// The connect panel's WalletConnect project id: asked for while none is set, checked for its form
// (32 characters of 0-9 and a-f) and kept between runs; once set, a line shows it with a way to
// change it.
import { useId, useState } from 'react';
import type { FormEvent } from 'react';
import { GlassButton } from '../common/GlassButton';
import { hasProjectId, PROJECT_ID_SOURCE, projectId, saveProjectId } from './projectId';
import { needsProjectId } from './walletConnectService';

export interface ProjectIdSetting {
  /** The panel shows the form instead of its buttons. */
  asking: boolean;
  /** The panel shows the line with the id in use. */
  shown: boolean;
  edit: () => void;
  done: () => void;
}

export function useProjectIdSetting(): ProjectIdSetting {
  const [editing, setEditing] = useState(false);
  const [, setVersion] = useState(0);
  const needed = needsProjectId();
  const missing = needed && !hasProjectId();
  return {
    asking: missing || (needed && editing),
    shown: needed && !missing && !editing,
    edit: () => setEditing(true),
    done: () => {
      setEditing(false);
      setVersion((v) => v + 1);
    },
  };
}

export function ProjectIdForm({ onDone }: { onDone: () => void }) {
  const current = hasProjectId() ? projectId() : '';
  const [text, setText] = useState(current);
  const [problem, setProblem] = useState<string | null>(null);
  // The panel can be on screen twice (the Wallets tab and the creation dialog): ids of its own.
  const fieldId = useId();
  const problemId = `${fieldId}-problem`;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const refused = saveProjectId(text);
    setProblem(refused);
    if (!refused) onDone();
  };

  return (
    <form className="wallet-project-id" onSubmit={submit} noValidate>
      <label className="wallet-project-id-label" htmlFor={fieldId}>
        WalletConnect project id
      </label>
      <p className="wallet-panel-hint">
        Pairing a wallet needs a WalletConnect project id: 32 characters of 0-9 and a-f. Create a free project at
        WalletConnect Cloud (<span className="wallet-project-id-source">{PROJECT_ID_SOURCE}</span>) and copy its
        Project ID here. It is kept on this computer and is no secret.
      </p>
      <div className="wallet-uri-row">
        <input
          id={fieldId}
          className="wallet-uri wallet-project-id-input"
          value={text}
          spellCheck={false}
          autoComplete="off"
          placeholder="32 characters, 0-9 and a-f"
          aria-invalid={problem ? true : undefined}
          aria-describedby={problem ? problemId : undefined}
          onChange={(e) => {
            setText(e.target.value);
            setProblem(null);
          }}
        />
        <GlassButton size="sm" type="submit">
          Save Project ID
        </GlassButton>
        {current && (
          <GlassButton size="sm" variant="ghost" onClick={onDone}>
            Cancel
          </GlassButton>
        )}
      </div>
      {problem && (
        <p id={problemId} className="wallet-panel-error" role="alert">
          {problem}
        </p>
      )}
    </form>
  );
}

export function ProjectIdLine({ onChange }: { onChange: () => void }) {
  const id = projectId();
  return (
    <p className="wallet-panel-hint wallet-project-id-line">
      WalletConnect project id <span className="wallet-session-address as-typed">{`${id.slice(0, 8)}…`}</span>{' '}
      <button type="button" className="wallet-project-id-change" onClick={onChange}>
        Change
      </button>
    </p>
  );
}
