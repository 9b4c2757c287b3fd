import type { ReactNode } from 'react';

/** A context wrapper that has nothing to provide yet. */
export function passthroughProvider(displayName: string) {
  const Provider = ({ children }: { children?: ReactNode }) => <>{children}</>;
  Provider.displayName = displayName;
  return Provider;
}
