// The three cards of the local speech server panel's body: what is missing before a setup, the
// set-up server with start, stop and uninstall, and the offer to set it up.
import type { LocalTts } from './useLocalTts';

export function Chip({ label, on }: { label: string; on: boolean | null | undefined }) {
  return <span className={`tts-chip${on ? ' is-on' : ''}`}>{on ? '✓' : '○'} {label}</span>;
}

export function PrerequisitesCard({ tts }: { tts: LocalTts }) {
  const wslMissing = !tts.status?.wsl2_installed;
  return (
    <div className="tts-card" data-card="prerequisites">
      <div className="tts-card-title text-yellow-400">⚠️ Prerequisites Required</div>
      <div>
        <span className="text-red-400">✗</span> {wslMissing ? 'WSL2 not installed' : 'Ubuntu not installed in WSL2'}
      </div>
      {tts.installMessage && <div className="tts-info">{tts.installMessage}</div>}
      {wslMissing && (
        <button type="button" className="tts-button is-primary is-wide" disabled={tts.installing} onClick={tts.installWsl}>
          {tts.installing ? 'Installing WSL2...' : '🚀 Install WSL2 with Ubuntu (Requires Admin)'}
        </button>
      )}
      <hr className="tts-divider" />
      <div className="tts-card-sub">{wslMissing ? 'Or install manually:' : 'To install Ubuntu in WSL2:'}</div>
      <ol className="tts-steps">
        <li>Open PowerShell as Administrator</li>
        <li>
          Run: <code>wsl --install -d Ubuntu-22.04</code>
        </li>
        <li>Restart your computer when prompted</li>
        <li>After restart, Ubuntu will finish installing (create a username/password)</li>
        <li>Come back here and click Refresh</li>
      </ol>
    </div>
  );
}

export function ReadyCard({ tts }: { tts: LocalTts }) {
  const s = tts.status ?? {};
  const running = !!s.server_running;
  return (
    <div className="tts-card" data-card="ready">
      <div className="tts-line">
        <span className="tts-card-title text-green-400">✓ Local TTS Ready</span>
        {(s.server_ready || running) && <span className="tts-badge">Server Ready</span>}
      </div>
      {s.gpu_detected && (
        <div className="tts-small">
          GPU: {s.gpu_name}
          {s.cuda_version ? ` • CUDA ${s.cuda_version}` : ''}
        </div>
      )}
      <div className="tts-chips">
        <Chip label="PyTorch" on={s.pytorch_installed} />
        <Chip label="qwen-tts" on={s.qwen_tts_installed} />
        <Chip label="Model" on={s.model_downloaded} />
        <Chip label="GPU" on={s.gpu_detected} />
        <Chip label="Server" on={s.server_running} />
      </div>
      {running ? (
        <button type="button" className="tts-button" disabled={tts.busy.stop_wsl2_tts_server} onClick={tts.stop}>
          {tts.busy.stop_wsl2_tts_server ? 'Stopping...' : 'Stop Server'}
        </button>
      ) : (
        <button type="button" className="tts-button is-primary" disabled={tts.busy.start_wsl2_tts_server} onClick={tts.start}>
          {tts.busy.start_wsl2_tts_server ? 'Starting...' : 'Start Server'}
        </button>
      )}
      <div className="tts-small">
        {running
          ? 'Server ready. Model loads on first TTS request (~45s). Subsequent requests are fast.'
          : 'Start the server to enable local TTS generation.'}
      </div>
      <hr className="tts-divider" />
      <button type="button" className="tts-link" onClick={() => tts.setConfirming(true)}>
        Uninstall Local TTS
      </button>
      {tts.confirming && (
        <div className="tts-confirm">
          <div>This will remove all WSL2 TTS files including the downloaded model (~4GB). Are you sure?</div>
          <button type="button" className="tts-button is-danger" disabled={tts.busy.uninstall_wsl2_tts} onClick={tts.uninstall}>
            {tts.busy.uninstall_wsl2_tts ? 'Uninstalling...' : 'Yes, Uninstall'}
          </button>
          <button type="button" className="tts-button" onClick={() => tts.setConfirming(false)}>
            Cancel
          </button>
        </div>
      )}
    </div>
  );
}

export function SetUpCard({ tts }: { tts: LocalTts }) {
  const s = tts.status ?? {};
  return (
    <div className="tts-card" data-card="setup">
      <div className="tts-card-title tts-accent">🚀 Ready to Set Up</div>
      <div className="tts-chips">
        <Chip label="WSL2" on={s.wsl2_installed} />
        <Chip label="Ubuntu" on={s.ubuntu_installed} />
        <Chip label="Python venv" on={s.venv_exists} />
        <Chip label="PyTorch" on={s.pytorch_installed} />
        <Chip label="qwen-tts" on={s.qwen_tts_installed} />
        <Chip label="Model" on={s.model_downloaded} />
      </div>
      <div className="tts-small">
        This will set up Qwen3-TTS in WSL2 for high-quality local voice synthesis. The setup downloads about 4GB of model
        files and may take 10-20 minutes.
      </div>
      <button type="button" className="tts-button is-primary is-wide" onClick={tts.setup}>
        Set Up Local TTS
      </button>
    </div>
  );
}
