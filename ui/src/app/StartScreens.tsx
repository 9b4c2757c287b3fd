import { ErrorText } from '../common/ErrorText';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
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
