// A web audio context renders for as long as it runs, silence included: the web view's audio thread
// then takes a steady share of a core (some seven percent of one here) for the life of the page. The
// page's contexts therefore run only while they sound, and are suspended once their last sound has
// ended. A context that was started once in answer to the user may be resumed later without one.

/** Time given after a sound's end before its context is suspended, for a tone that follows at once. */
export const QUIET_AFTER_MS = 250;

const pending = new WeakMap<AudioContext, { timer: ReturnType<typeof setTimeout>; until: number }>();

/** Suspends a running context now (a context stands still while suspended, and resumes where it was). */
export function quiet(ctx: AudioContext): void {
  const before = pending.get(ctx);
  if (before) clearTimeout(before.timer);
  pending.delete(ctx);
  if (ctx.state === 'running') void ctx.suspend().catch(() => undefined);
}

/** Resumes a suspended context (a refused resume is left: the sound is skipped). */
export function wake(ctx: AudioContext): void {
  if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
}

/** Runs the context for a sound that ends `seconds` from now, and suspends it once every sound asked for has ended. */
export function soundFor(ctx: AudioContext, seconds: number): void {
  wake(ctx);
  const before = pending.get(ctx);
  const until = Math.max(Date.now() + Math.max(0, seconds) * 1000 + QUIET_AFTER_MS, before?.until ?? 0);
  if (before) clearTimeout(before.timer);
  const timer = setTimeout(() => quiet(ctx), until - Date.now());
  pending.set(ctx, { timer, until });
}
