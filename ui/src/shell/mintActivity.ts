// Whether a velm's mint is under way in this page: a backup's clean-up of unfinished velms waits
// for none, since it could remove the velm being created.
let running = 0;

/** Marks a mint as started; the returned function marks it ended (once). */
export function markMintRunning(): () => void {
  running += 1;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    running -= 1;
  };
}

export function mintInProgress(): boolean {
  return running > 0;
}
