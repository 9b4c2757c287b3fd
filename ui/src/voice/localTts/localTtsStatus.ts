// The local speech server's replies as the panel reads them, and its status line.

export interface LocalTtsStatus {
  wsl2_installed?: boolean;
  ubuntu_installed?: boolean;
  venv_exists?: boolean;
  pytorch_installed?: boolean;
  qwen_tts_installed?: boolean;
  model_downloaded?: boolean;
  gpu_detected?: boolean;
  gpu_name?: string;
  cuda_version?: string | null;
  setup_complete?: boolean;
  server_running?: boolean;
  server_ready?: boolean;
}

export interface SetupProgress {
  success?: boolean;
  stage?: string;
  stage_name?: string;
  percentage?: number;
  message?: string | null;
  error?: string | null;
}

export const STARTING_PROGRESS: SetupProgress = {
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
export function endsSetup(p: SetupProgress | null | undefined): boolean {
  return p?.stage === 'complete' || (typeof p?.error === 'string' && p.error !== '');
}
