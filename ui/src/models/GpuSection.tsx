// "GPU Acceleration": the speech runtime's GPU state, installation with progress, revert to CPU.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { command, type Answer } from '../shell/commands';
import { isUnread, knownValue, type Unread } from '../shell/readers';
import { formatBytes, phaseText, speedAndEta } from './format';

/** The installation's progress shown: nothing yet before the first reply. */
type GpuProgress = Partial<Answer<'get_gpu_install_progress'>>;

export const POLL_INTERVAL_MS = 1000;

interface GpuState {
  status: Answer<'check_gpu_acceleration'> | null;
  installing: boolean;
  progress: GpuProgress;
  reverting: boolean;
  error: string | null;
  dismiss(): void;
  install(): void;
  revert(): void;
}

const GpuContext = createContext<GpuState | null>(null);

const text = (v: unknown, fallback: string) => (typeof v === 'string' && v !== '' ? v : fallback);

export function GpuState({ children }: { children?: ReactNode }) {
  const userId = useAuthStore((s) => s.userId);
  const [status, setStatus] = useState<Answer<'check_gpu_acceleration'> | null>(null);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<GpuProgress>({});
  const [reverting, setReverting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      clearTimeout(timer.current);
    };
  }, []);

  const check = useCallback(async () => {
    if (!userId) return;
    try {
      const reply = await command('check_gpu_acceleration', { userId });
      if (live.current && reply?.success === true) setStatus(reply);
    } catch (e) {
      console.error('Failed to check GPU acceleration:', e);
    }
  }, [userId]);
  useEffect(() => {
    void check();
  }, [check]);

  // One progress request at a time: the next one is armed only after an answer.
  const poll = useCallback(
    async (installId: string) => {
      if (!userId || !live.current) return;
      try {
        const reply = await command('get_gpu_install_progress', { userId, installId });
        if (!live.current) return;
        if (reply?.success !== true) {
          // The installation can no longer be followed: the section leaves its busy state and says so.
          setInstalling(false);
          setError(text(reply?.error, 'GPU installation status could not be read'));
          return;
        }
        setProgress(reply);
        if (reply.status === 'completed') {
          setInstalling(false);
          void check();
        } else if (reply.status === 'failed') {
          setError(text(reply.error, 'GPU installation failed'));
          setInstalling(false);
        } else {
          timer.current = setTimeout(() => void poll(installId), POLL_INTERVAL_MS);
        }
      } catch (e) {
        console.error('Failed to get GPU install progress:', e);
        if (live.current) setInstalling(false);
      }
    },
    [userId, check],
  );

  const install = useCallback(() => {
    if (!userId || installing) return;
    setInstalling(true);
    setProgress({});
    setError(null);
    void (async () => {
      try {
        const reply = await command('install_gpu_acceleration', { userId });
        if (!live.current) return;
        if (reply?.success === true && typeof reply.install_id === 'string' && reply.install_id !== '') {
          void poll(reply.install_id);
        } else {
          setError(text(reply?.error, 'Failed to start GPU installation'));
          setInstalling(false);
        }
      } catch {
        if (live.current) {
          setError('Failed to install GPU acceleration');
          setInstalling(false);
        }
      }
    })();
  }, [userId, installing, poll]);

  const revert = useCallback(() => {
    if (!userId || reverting) return;
    if (!window.confirm('Revert to CPU-only PyTorch? You can re-install GPU acceleration later.')) return;
    setReverting(true);
    void (async () => {
      try {
        const reply = await command('uninstall_gpu_acceleration', { userId });
        if (reply?.success === true) void check();
        else if (live.current) setError(text(reply?.error, 'Failed to uninstall GPU acceleration'));
      } catch {
        if (live.current) setError('Failed to uninstall');
      } finally {
        if (live.current) setReverting(false);
      }
    })();
  }, [userId, reverting, check]);

  return (
    <GpuContext.Provider value={{ status, installing, progress, reverting, error, dismiss: () => setError(null), install, revert }}>
      {children}
    </GpuContext.Provider>
  );
}

/**
 * A true-or-false of the status: `yes` only when it read as true, `no` when it read as false or was
 * not given, and "Unknown" (with the reason as its title) when it did not read.
 */
function YesNo(props: { value: boolean | Unread | null | undefined; yes: string; no: string; yesClass: string; noClass: string }) {
  const { value } = props;
  if (isUnread(value)) {
    return (
      <span className="text-tertiary" title={value.reason}>
        Unknown
      </span>
    );
  }
  return <span className={value === true ? props.yesClass : props.noClass}>{value === true ? props.yes : props.no}</span>;
}

function useGpu(): GpuState {
  const state = useContext(GpuContext);
  if (!state) throw new Error('useGpu must be used within GpuState');
  return state;
}

export function GpuTitle() {
  const { status } = useGpu();
  return <>{status?.cuda_available === true ? '⚡' : '🖥️'} GPU Acceleration</>;
}

export function GpuSection() {
  const { status, installing, progress, reverting, error, dismiss, install, revert } = useGpu();
  // A figure that did not read is not drawn: the bar waits for one that does.
  const total = knownValue(progress.total_bytes ?? null);
  const downloaded = knownValue(progress.downloaded_bytes ?? null);
  const percent = total && downloaded !== null ? Math.round((downloaded / total) * 100) : null;
  return (
    <>
      <p className="text-secondary">Use your NVIDIA GPU to accelerate local TTS and voice generation.</p>
      {error && (
        <div className="settings-error-box" role="alert">
          <span>{error}</span>
          <button type="button" className="link-button" onClick={dismiss}>
            Dismiss
          </button>
        </div>
      )}
      {!status ? (
        <p className="text-tertiary">Checking GPU status...</p>
      ) : (
        <>
          <div className="settings-box">
            <div className="settings-row">
              <span>GPU Hardware</span>
              <YesNo value={status.gpu_detected} yes="Detected" no="Not Found" yesClass="settings-success" noClass="text-tertiary" />
            </div>
            {status.gpu_detected === true && (
              <>
                <div className="settings-row"><span>Name</span><span>{status.gpu_name}</span></div>
                {status.gpu_vram_gb !== null && status.gpu_vram_gb !== undefined && (
                  <div className="settings-row"><span>VRAM</span><span>{String(status.gpu_vram_gb)}{isUnread(status.gpu_vram_gb) ? '' : ' GB'}</span></div>
                )}
                {status.driver_version && <div className="settings-row"><span>Driver</span><span>v{status.driver_version}</span></div>}
              </>
            )}
          </div>
          <div className="settings-box">
            <div className="settings-row">
              <span>PyTorch</span>
              <YesNo value={status.cuda_available} yes="GPU (CUDA)" no="CPU Only" yesClass="settings-success" noClass="settings-warning" />
            </div>
            {status.torch_version && <div className="settings-row"><span>Version</span><span>{status.torch_version}</span></div>}
            {status.torch_cuda_version && <div className="settings-row"><span>CUDA Version</span><span>{status.torch_cuda_version}</span></div>}
          </div>
          {status.upgrade_available === true && !installing && (
            <>
              <p className="settings-help">
                Your NVIDIA GPU can accelerate Kokoro TTS and Qwen3 voice generation. Download CUDA PyTorch (~2 GB) to enable GPU acceleration.
              </p>
              <button type="button" className="glass-button glass-button-primary glass-button-sm" onClick={install}>
                Download GPU Acceleration (~2 GB)
              </button>
            </>
          )}
          {installing && (
            <div className="settings-progress">
              <span>{phaseText(progress.phase)}</span>
              <div className={`settings-bar${percent === null ? ' is-pulsing' : ''}`}>
                <span style={{ width: percent === null ? '100%' : `${percent}%` }} />
              </div>
              <div className="settings-row settings-help">
                <span>
                  {total
                    ? `${downloaded === null ? 'unknown' : formatBytes(downloaded)} / ${formatBytes(total)}`
                    : progress.phase === 'extracting'
                      ? 'Extracting...'
                      : 'Calculating...'}
                </span>
                <span>{speedAndEta(knownValue(progress.speed_mbps ?? null), knownValue(progress.eta_seconds ?? null))}</span>
              </div>
            </div>
          )}
          {status.cuda_available === true && !installing && (
            <>
              <p className="settings-success">
                GPU acceleration is active. Kokoro TTS and Qwen3 voice generation will use your {status.gpu_name} for faster processing.
              </p>
              {status.is_frozen === true && (
                <button type="button" className="glass-button glass-button-secondary glass-button-sm" disabled={reverting} onClick={revert}>
                  {reverting ? 'Reverting...' : 'Revert to CPU Only'}
                </button>
              )}
            </>
          )}
          {status.gpu_detected === false && (
            <p className="settings-help">
              No NVIDIA GPU detected. TTS runs on CPU which works well for Kokoro&apos;s lightweight 82M model. An NVIDIA GPU with 4+ GB VRAM is recommended for Qwen3 voice design and cloning.
            </p>
          )}
          {progress.status === 'completed' && (
            <p className="settings-success">
              GPU acceleration installed! Restart Velms to activate.
            </p>
          )}
        </>
      )}
    </>
  );
}
