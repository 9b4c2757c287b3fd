// The figures of a model download as the progress box writes them.

const UNITS = ['B', 'KB', 'MB', 'GB'];

/** 0 B, 1023.0 B, 1.0 KB, 1.5 KB ... (base 1024, one decimal). */
export function formatBytes(n: number): string {
  if (n === 0) return '0 B';
  const i = Math.min(UNITS.length - 1, Math.max(0, Math.floor(Math.log(n) / Math.log(1024))));
  return `${(n / 1024 ** i).toFixed(1)} ${UNITS[i]}`;
}

/** "3.2 MB/s • 1m 30s left", "45s left", "" ... */
export function speedAndEta(speedMbps: number, etaSeconds: number): string {
  const speed = speedMbps > 0 ? `${speedMbps.toFixed(1)} MB/s` : '';
  const separator = speedMbps > 0 && etaSeconds > 0 ? ' • ' : '';
  let eta = '';
  if (etaSeconds > 60) eta = `${Math.floor(etaSeconds / 60)}m ${Math.round(etaSeconds % 60)}s left`;
  else if (etaSeconds > 0) eta = `${Math.round(etaSeconds)}s left`;
  return speed + separator + eta;
}
