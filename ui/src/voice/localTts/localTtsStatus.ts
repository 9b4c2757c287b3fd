// The local speech server's status line, and the progress shown while its setup starts.
import type { LocalTtsStatus, TtsSetupProgress } from '../../shell/generated/commands';

export const STARTING_PROGRESS: TtsSetupProgress = {
  success: true,
  stage: 'starting',
  stage_name: 'Starting setup...',
  percentage: 0,
  message: 'Initializing...',
};

export function statusText(status: LocalTtsStatus | null, starting: boolean): string {
  if (!status) return 'Loading...';
  if (!status.wsl2_installed || !status.ubuntu_installed) return 'Setup Required';
  if (status.setup_complete && (status.server_ready || status.server_running)) return 'Ready';
  if (status.setup_complete && starting) return 'Starting...';
  if (status.setup_complete) return 'Stopped';
  return 'Ready to Install';
}

export function statusColour(status: LocalTtsStatus | null, starting: boolean): string {
  if (!status) return 'text-text-tertiary';
  if (status.server_ready || status.server_running) return 'text-green-400';
  if (starting) return 'text-yellow-400';
  if (status.setup_complete) return 'text-text-secondary';
  return 'text-yellow-400';
}

/** Whether a progress reply ends the setup view. */
export function endsSetup(p: TtsSetupProgress | null | undefined): boolean {
  return p?.stage === 'complete' || (typeof p?.error === 'string' && p.error !== '');
}
