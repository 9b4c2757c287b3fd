import { useEffect, useRef, useState } from 'react';
import { ClosingNotice } from '../common/ClosingNotice';
import { DialogLayerContext } from '../common/Dialog';
import { GlassButton } from '../common/GlassButton';
import { useAuthStore } from '../shell/AuthStore';
import { FrameProviders, Slot, SlotAll } from '../shell/slots';
import { useVelmStore } from '../shell/VelmStore';
import { focusOpenedTab } from './openedFocus';
import { Roster } from './Roster';
import { TabBar } from './TabBar';
import { TabRouter } from './TabRouter';
import './frame.css';

export interface SignedInFrameProps {
  exitDialogOpen: boolean;
  exitSessionChecks?: Record<string, boolean>;
  onExitComplete: () => void;
  onExitCancel: () => void;
}

/**
 * The signed-in frame inside the contexts the features register (audio, wallet sessions, chain
 * state, voice library, celebrations), with their overlays (lock screen, celebration) above it.
 */
export function SignedInFrame({ exitDialogOpen, exitSessionChecks, onExitComplete, onExitCancel }: SignedInFrameProps) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const isLocked = useAuthStore((s) => s.isLocked);
  const logout = useAuthStore((s) => s.logout);
  const velms = useVelmStore((s) => s.velms);
  const reloading = useVelmStore((s) => s.loading);
  const reloadError = useVelmStore((s) => s.loadError);
  // Dialogs are drawn here, inside the frame (so they turn inert with it while the screen is locked)
  // and outside every card and toolbar (so each covers the whole window).
  const [dialogLayer, setDialogLayer] = useState<HTMLDivElement | null>(null);
  // The frame opens after a sign-in: the focus goes where the hands are, into the opened tab.
  const frame = useRef<HTMLDivElement>(null);
  useEffect(() => (frame.current ? focusOpenedTab(frame.current) : undefined), []);

  return (
    <DialogLayerContext.Provider value={dialogLayer}>
    <FrameProviders>
      <SlotAll name="frame-overlay" />
      {/* While locked the frame stays in place but is invisible and inert: no focus, no clicks, no keys. */}
      <div ref={frame} className="frame" style={isLocked ? { visibility: 'hidden', opacity: 0 } : undefined} inert={isLocked}>
        <header className="frame-header bg-quaternary">
          <span className="frame-title font-display">VELMS ({velms.length} loaded)</span>
          {reloading && (
            <span className="frame-reloading text-tertiary" role="status">
              Reloading velms...
            </span>
          )}
          {!reloading && reloadError !== null && (
            <span className="frame-reload-error text-error" role="alert">
              Could not reload the velms: {reloadError}{' '}
              <button type="button" className="link-button" onClick={() => useVelmStore.getState().reload()}>
                Retry
              </button>
            </span>
          )}
          <span className="frame-user">
            <svg className="frame-user-icon" viewBox="0 0 16 16" aria-hidden="true">
              <circle cx="8" cy="5" r="3.2" />
              <path d="M1.5 15c.4-3.6 3.1-5.6 6.5-5.6s6.1 2 6.5 5.6z" />
            </svg>
            <span className="frame-user-id">{userId}</span>
            <GlassButton variant="danger" size="sm" title="Logout" className="frame-logout" onClick={logout}>
              Logout
            </GlassButton>
          </span>
        </header>
        <ClosingNotice className="frame-closing" />
        <TabBar />
        <div className="frame-body">
          <Roster />
          <TabRouter />
        </div>
        {exitDialogOpen && (
          <Slot name="exit-dialog" userId={userId} password={password} velms={velms} sessionChecks={exitSessionChecks} onComplete={onExitComplete} onCancel={onExitCancel} />
        )}
        <div className="dialog-layer" ref={setDialogLayer} />
      </div>
    </FrameProviders>
    </DialogLayerContext.Provider>
  );
}
