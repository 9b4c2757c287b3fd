import { useEffect, useState } from 'react';

// The features beyond the start screens are loaded when they are first needed (sign-in, the
// set-up wizard, the visualizer window), not with the page: the sign-in screen does not pay for
// the scripts and styles of screens it does not show. Without a loader set (tests), everything
// counts as loaded.

let loader: (() => Promise<unknown>) | null = null;
let pending: Promise<void> | null = null;
let loaded = false;

/** Sets how the features are loaded (root.tsx: a dynamic import of the feature list). */
export function setFeatureLoader(load: (() => Promise<unknown>) | null): void {
  loader = load;
  pending = null;
  loaded = !load;
}

/** Loads the features once; a failed load may be tried again. */
export function loadFeatures(): Promise<void> {
  if (loaded || !loader) return Promise.resolve();
  pending ??= loader().then(
    () => {
      loaded = true;
    },
    (error: unknown) => {
      pending = null;
      throw error;
    },
  );
  return pending;
}

export type FeatureState = 'ready' | 'loading' | 'failed';

/** Whether the features are there; while `needed`, loads them. */
export function useFeatures(needed: boolean): FeatureState {
  const [state, setState] = useState<FeatureState>(loaded || !loader ? 'ready' : 'loading');
  useEffect(() => {
    if (!needed || state !== 'loading') return;
    let live = true;
    loadFeatures().then(
      () => live && setState('ready'),
      (error: unknown) => {
        console.error('The interface could not load its screens:', error);
        if (live) setState('failed');
      },
    );
    return () => {
      live = false;
    };
  }, [needed, state]);
  return loaded || !loader ? 'ready' : state;
}
