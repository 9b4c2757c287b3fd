// The names of a synthesized text's audio files: the backend writes a common base, "_chunk_" and
// the number k counting from 1, then the extension, and reports the first name or the base with
// the extension alone.

/** The paths of the n files (n = totalChunks; 1 when that is absent, null or 0). */
export function chunkPaths(audioPath: string, totalChunks: number | null | undefined): string[] {
  const n = totalChunks ? totalChunks : 1;
  if (n <= 1) return [audioPath];
  const paths: string[] = [];
  for (let k = 1; k <= n; k++) {
    if (audioPath.includes('_chunk_1')) {
      paths.push(audioPath.replace('_chunk_1', `_chunk_${k}`));
    } else {
      const dot = audioPath.lastIndexOf('.');
      paths.push(dot < 0 ? `${audioPath}_chunk_${k}` : `${audioPath.slice(0, dot)}_chunk_${k}${audioPath.slice(dot)}`);
    }
  }
  return paths;
}
