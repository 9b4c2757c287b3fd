// The local speech server (Qwen3-TTS inside WSL2): what is installed and whether the server runs,
// the WSL2 installation, the setup with its progress, start, stop and uninstall. Windows only: on
// other platforms the voice panel shows no card for it (LocalTtsCard).
import { GlassCard } from '../../common/GlassCard';
import { PrerequisitesCard, ReadyCard, SetUpCard } from './LocalTtsCards';
import { statusColour, statusText } from './localTtsStatus';
import { useLocalTts, type LocalTts } from './useLocalTts';
import './localTts.css';

const ABOUT = [
  'Uses Qwen3-TTS 1.7B model for high-quality voice synthesis',
  'Runs entirely on your GPU via WSL2 Ubuntu',
  'No internet required after setup',
  'Supports 9 preset voices and 10 languages',
  'Requires ~6GB VRAM and ~10GB disk space',
];

function Body({ tts }: { tts: LocalTts }) {
  const s = tts.status;
  const p = tts.progress;
  return (
    <div className="tts-body">
      {s?.gpu_detected && (
        <div className="tts-gpu">
          <span className="text-green-400">✓</span> GPU Ready
          <div className="tts-small">
            {s.gpu_name} {s.cuda_version ? `• CUDA ${s.cuda_version}` : ''}
          </div>
        </div>
      )}
      {tts.settingUp && p && (
        <div className="tts-card" role="status" data-card="progress">
          <div className="tts-line">
            <span>{p.stage_name}</span>
            {tts.percentageUnknown ? <span title={tts.percentageUnknown}>unknown</span> : <span>{p.percentage ?? 0}%</span>}
          </div>
          <div className="tts-bar">
            <span style={{ width: `${p.percentage ?? 0}%` }} />
          </div>
          {p.message && <div className="tts-small">{p.message}</div>}
        </div>
      )}
      {s && !tts.settingUp && (!s.wsl2_installed || !s.ubuntu_installed ? (
        <PrerequisitesCard tts={tts} />
      ) : s.setup_complete ? (
        <ReadyCard tts={tts} />
      ) : (
        <SetUpCard tts={tts} />
      ))}
      <div className="tts-about">
        <div>About Local TTS:</div>
        <ul>
          {ABOUT.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      </div>
    </div>
  );
}

export function LocalTtsPanel() {
  const tts = useLocalTts();
  if (tts.loading) return <div className="tts-loading text-text-tertiary">Checking local TTS status...</div>;
  const starting = tts.busy.start_wsl2_tts_server;
  return (
    <div className="tts-panel" data-testid="local-tts-panel">
      <div className="tts-head" role="button" tabIndex={0} onClick={tts.toggle} onKeyDown={(e) => e.key === 'Enter' && tts.toggle()}>
        <span className={`tts-arrow${tts.expanded ? ' is-open' : ''}`}>▶</span>
        <span className="tts-title">Local TTS (WSL2)</span>
        <span className={statusColour(tts.status, starting)} data-testid="tts-status">
          • {statusText(tts.status, starting)}
        </span>
        <span className="tts-head-right">
          {tts.status?.server_ready && <span className="tts-badge">Server Running</span>}
          <button
            type="button"
            className="tts-refresh"
            onClick={(e) => {
              e.stopPropagation();
              tts.refresh();
            }}
          >
            ↻
          </button>
        </span>
      </div>
      {tts.error && (
        <div className="tts-error" role="alert">
          <span>{tts.error}</span>
          <button type="button" className="tts-button is-small" onClick={tts.dismiss}>
            Dismiss
          </button>
        </div>
      )}
      {tts.expanded && <Body tts={tts} />}
    </div>
  );
}

/** The panel in its card, only where navigator.platform is "Win32". */
export function LocalTtsCard() {
  if (navigator.platform !== 'Win32') return null;
  return (
    <GlassCard className="p-4">
      <LocalTtsPanel />
    </GlassCard>
  );
}
