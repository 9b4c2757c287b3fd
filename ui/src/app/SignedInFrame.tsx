import type { Dispatch, SetStateAction } from 'react';
import { useAuthStore } from '../accounts/AuthStore';
import { LockScreen } from '../accounts/LockScreen';
import { CelebrationOverlay, CelebrationProvider } from '../agents/AgentScreens';
import { GlassButton } from '../common/GlassButton';
import { Roster } from '../frame/Roster';
import { TabBar } from '../frame/TabBar';
import { TabRouter } from '../frame/TabRouter';
import { ChainStateProvider } from '../memory/ChainStateProvider';
import { SaveConversationDialog } from '../memory/SaveConversationDialog';
import type { Velm } from '../shell/types';
import { AudioProvider, VoiceLibraryProvider } from '../voice/providers';
import { WalletConnectProvider } from '../wallet/WalletConnectProvider';

export interface SignedInFrameProps {
  velms: Velm[];
  setVelms: Dispatch<SetStateAction<Velm[]>>;
  onReload: () => void;
  exitDialogOpen: boolean;
  onExitComplete: () => void;
  onExitCancel: () => void;
}

export function SignedInFrame({ velms, setVelms, onReload, exitDialogOpen, onExitComplete, onExitCancel }: SignedInFrameProps) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const isLocked = useAuthStore((s) => s.isLocked);
  const logout = useAuthStore((s) => s.logout);

  return (
    <AudioProvider>
      <WalletConnectProvider>
        <ChainStateProvider>
          <VoiceLibraryProvider>
            <CelebrationProvider>
              <LockScreen />
              <CelebrationOverlay />
              <div className="frame" style={{ visibility: isLocked ? 'hidden' : 'visible' }}>
                <header className="frame-header bg-quaternary">
                  <span className="frame-title font-display">VELMS ({velms.length} loaded)</span>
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
                <TabBar />
                <div className="frame-body">
                  <Roster velms={velms} />
                  <TabRouter velms={velms} setVelms={setVelms} onReload={onReload} />
                </div>
                {exitDialogOpen && (
                  <SaveConversationDialog
                    userId={userId}
                    password={password}
                    velms={velms}
                    onComplete={onExitComplete}
                    onCancel={onExitCancel}
                  />
                )}
              </div>
            </CelebrationProvider>
          </VoiceLibraryProvider>
        </ChainStateProvider>
      </WalletConnectProvider>
    </AudioProvider>
  );
}
