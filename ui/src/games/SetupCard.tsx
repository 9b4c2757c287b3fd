// The arena's set-up card: the selected velms, the game mode, the user's colour and "Start Game".
import type { Failure } from '../common/failure';
import { FailureText } from '../common/FailureText';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
import { convertFileSrc } from '../shell/bridge';
import type { Velm } from '../shell/generated/commands';
import { IPFS_GATEWAY_BASE } from '../shell/settings';
import type { ColourChoice, GameMode } from './types';

function Chip({ velm }: { velm: Velm }) {
  const src = velm.avatar_ipfs_cid
    ? `${IPFS_GATEWAY_BASE}/ipfs/${velm.avatar_ipfs_cid}`
    : velm.avatar_local_path
      ? convertFileSrc(velm.avatar_local_path)
      : null;
  return (
    <span className="chess-chip" data-velm-id={velm.velm_id}>
      {src ? (
        <img className="chess-chip-avatar" src={src} alt="" />
      ) : (
        <span className="chess-chip-dot" style={{ background: velm.favorite_color }} />
      )}
      {velm.name}
    </span>
  );
}

export interface SetupCardProps {
  selected: Velm[];
  mode: GameMode;
  onMode(mode: GameMode): void;
  choice: ColourChoice;
  onChoice(choice: ColourChoice): void;
  error: Failure | null;
  busy: boolean;
  onStart(): void;
}

const CHOICES: ColourChoice[] = ['white', 'black', 'random'];

export function SetupCard({ selected, mode, onMode, choice, onChoice, error, busy, onStart }: SetupCardProps) {
  return (
    <GlassCard className="chess-setup">
      <h2 className="chess-title">Chess Arena</h2>
      {selected.length === 0 ? (
        <div className="chess-empty">
          <p>Select a Velm from the sidebar to play chess</p>
          <p className="chess-small text-tertiary">You can select one Velm for Human vs Velm, or two Velms for Velm vs Velm</p>
        </div>
      ) : (
        <>
          <div className="chess-setup-row">
            <span className="chess-label">Selected Velms:</span>
            <div className="chess-chips">
              {selected.map((v) => (
                <Chip key={v.velm_id} velm={v} />
              ))}
            </div>
          </div>
          <div className="chess-setup-row">
            <span className="chess-label">Game Mode:</span>
            <div className="chess-options">
              <button
                type="button"
                className={`chess-option${mode === 'human-vs-velm' ? ' is-chosen' : ''}`}
                aria-pressed={mode === 'human-vs-velm'}
                onClick={() => onMode('human-vs-velm')}
              >
                Human vs Velm
              </button>
              <button
                type="button"
                className={`chess-option${mode === 'velm-vs-velm' ? ' is-chosen' : ''}`}
                aria-pressed={mode === 'velm-vs-velm'}
                disabled={selected.length < 2}
                onClick={() => onMode('velm-vs-velm')}
              >
                Velm vs Velm
              </button>
            </div>
            {selected.length < 2 && <p className="chess-small text-tertiary">Select 2 Velms (Ctrl+Click) for Velm vs Velm mode</p>}
          </div>
          {mode === 'human-vs-velm' && (
            <div className="chess-setup-row">
              <span className="chess-label">Play as:</span>
              <div className="chess-options">
                {CHOICES.map((c) => (
                  <button
                    key={c}
                    type="button"
                    className={`chess-option chess-colour-${c}${choice === c ? ' is-chosen' : ''}`}
                    aria-pressed={choice === c}
                    onClick={() => onChoice(c)}
                  >
                    {c.charAt(0).toUpperCase() + c.slice(1)}
                  </button>
                ))}
              </div>
            </div>
          )}
          {error && (
            <div className="chess-error" role="alert">
              <FailureText failure={error} />
            </div>
          )}
          <GlassButton size="lg" className="chess-start" disabled={busy} onClick={onStart}>
            {busy ? 'Starting...' : 'Start Game'}
          </GlassButton>
        </>
      )}
    </GlassCard>
  );
}
