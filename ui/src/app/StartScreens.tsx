import { ErrorText } from '../common/ErrorText';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
import type { DiskFullNotice } from '../shell/bridge';
import { forceExit } from './exitCheck';
import './start.css';

export function StartingScreen() {
  return (
    <div className="full-screen centered">
      <p className="status-text">Starting Velms...</p>
    </div>
  );
}

export function LoadingScreen() {
  return (
    <div className="full-screen centered">
      <p className="status-text">Loading Velms...</p>
    </div>
  );
}

export function LoadErrorScreen({ error, onRetry }: { error: string; onRetry: () => void }) {
  return (
    <div className="full-screen centered">
      <GlassCard variant="elevated" className="start-card">
        <h1 className="start-heading text-accent-danger">Connection Error</h1>
        <p>Failed to connect to the companion backend:</p>
        <div className="error-block">
          <ErrorText text={error} />
        </div>
        <GlassButton onClick={onRetry}>Retry</GlassButton>
      </GlassCard>
    </div>
  );
}

/** How little room is left where the program keeps its data, and what it needs there. */
export function DiskRoomText({ notice }: { notice: DiskFullNotice }) {
  return (
    <>
      only {notice.freeMiB} MB are free on the disk that holds its data, and it needs at least {notice.neededMiB} MB there to keep your settings
      and unfinished transactions safe.
    </>
  );
}

/** What to free, and where ("Free at least 30 MB on the disk that holds ..."). */
export function FreeRoomAdvice({ notice }: { notice: DiskFullNotice }) {
  return (
    <>
      Free at least {Math.max(1, notice.neededMiB - notice.freeMiB)} MB on the disk that holds <span className="font-mono">{notice.folder}</span>{' '}
      (empty the trash, remove downloads or other large files you no longer need)
    </>
  );
}

/** The disk is too full to keep the program's data: what to free, and a way out. */
export function DiskFullScreen({ notice }: { notice: DiskFullNotice }) {
  return (
    <div className="full-screen centered" role="alert">
      <GlassCard variant="elevated" className="start-card">
        <h1 className="start-heading text-accent-danger">The disk is full</h1>
        <p>
          Velms did not start: <DiskRoomText notice={notice} />
        </p>
        <p>
          <FreeRoomAdvice notice={notice} />, then start Velms again.
        </p>
        <p>Nothing of your data was changed.</p>
        <GlassButton onClick={() => forceExit((error) => console.error('force_exit failed:', error))}>Quit Velms</GlassButton>
      </GlassCard>
    </div>
  );
}
