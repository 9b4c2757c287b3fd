// Texts of the model sections: byte sizes, speeds and times left.

/** "0 B", else the count in B, KB, MB or GB with one decimal (halves round up). */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  const i = Math.min(units.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = bytes / 1024 ** i;
  // Rounded in tenths from the decimal text, so an exact half goes up (1280 B is 1.25 KB: 1.3 KB).
  const tenths = Math.round(Number((value * 10).toPrecision(12)));
  return `${(tenths / 10).toFixed(1)} ${units[i]}`;
}

/** "3.2 MB/s • 2m left", each part only when its value is above 0. */
export function speedAndEta(speedMbps?: number | null, etaSeconds?: number | null): string {
  const speed = typeof speedMbps === 'number' && speedMbps > 0 ? `${speedMbps} MB/s` : '';
  const eta = typeof etaSeconds === 'number' ? etaSeconds : 0;
  const sep = speed && eta > 0 ? ' • ' : '';
  let left = '';
  if (eta > 60) left = `${Math.floor(eta / 60)}m left`;
  else if (eta > 0) left = `${Math.round(eta)}s left`;
  return `${speed}${sep}${left}`;
}

export const GPU_PHASES: Record<string, string> = {
  torch: 'Downloading CUDA PyTorch...',
  torchaudio: 'Downloading CUDA torchaudio...',
  extracting: 'Extracting files...',
  verifying: 'Verifying installation...',
  'pip install': 'Installing via pip...',
};

export function phaseText(phase?: string | null): string {
  if (phase === undefined || phase === null || phase === '') return 'Preparing...';
  return GPU_PHASES[phase] ?? '';
}
