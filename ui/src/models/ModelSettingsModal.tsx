// A velm's model settings: one of three modes (Manual, Revolver, Autonomous) and the pools the
// last two draw from. Closing only hides the dialog; its choices stay until the next opening.
import { Dialog } from '../common/Dialog';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
import { ErrorText } from '../common/ErrorText';
import { useAuthStore } from '../shell/AuthStore';
import { ModeSection } from './modes/ModeSection';
import { countLine, PoolList } from './modes/PoolList';
import { useModelSettings } from './modes/useModelSettings';
import type { ModelSettingsDialogProps } from '../shell/slotProps';
import './models.css';

export function ModelSettingsModal(props: ModelSettingsDialogProps) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const s = useModelSettings({ ...props, userId, password, poolsLoaded: props.poolsLoaded ?? true });
  if (!props.isOpen) return null;

  const pool = (tone: 'revolver' | 'autonomous') => (
    <PoolList
      tone={tone}
      offered={s.offered}
      catalogue={s.catalogue}
      selection={tone === 'revolver' ? s.revolver : s.autonomous}
      onChange={tone === 'revolver' ? s.setRevolver : s.setAutonomous}
      expanded={s.expanded}
      onToggleExpanded={s.toggleExpanded}
    />
  );
  const manual = s.mode === 'manual';

  return (
    <Dialog className="model-settings-overlay" label="Model Settings" onClose={props.onClose} closeOnBackdrop>
      <GlassCard
        variant="elevated"
        className={`modal-card model-settings is-${s.mode}`}
        onClick={(e) => e.stopPropagation()}
      >
        <header className="model-settings-head">
          <div>
            <h2>Model Settings</h2>
            <p>
              Configure model behavior for <strong>{props.velmName}</strong>
            </p>
          </div>
          <button type="button" className="model-settings-close" aria-label="Close" onClick={props.onClose}>
            ×
          </button>
        </header>
        <div className="model-settings-body">
          {s.loading ? (
            <div className="model-settings-loading">
              <span className="model-settings-spinner" aria-hidden />
              Loading models...
            </div>
          ) : (
            <>
              <ModeSection
                glyph={manual ? '🔒' : '🔓'}
                title="Manual"
                on={manual}
                onClick={() => s.clickMode('manual')}
                description="Prevent the velm from switching to a different AI model during conversations."
              >
                <div className={`model-lock-box${manual ? ' is-on' : ''}`}>
                  {manual ? 'Locked to: ' : 'Will lock to: '}
                  <span className="font-mono">{s.formatModelName(props.currentModel)}</span>
                </div>
              </ModeSection>
              <ModeSection
                glyph="🎰"
                title="Revolver"
                on={s.mode === 'revolver'}
                onClick={() => s.clickMode('revolver')}
                description="Rotate between different AI models for each response. Enhances privacy by distributing queries."
              >
                {s.mode === 'revolver' && (
                  <>
                    <p className="model-pool-intro">Select models to include in rotation:</p>
                    {pool('revolver')}
                    <p className="model-pool-total">{countLine(s.revolver.length, 'selected for rotation')}</p>
                  </>
                )}
              </ModeSection>
              <ModeSection
                glyph="🧠"
                title="Autonomous"
                on={s.mode === 'autonomous'}
                onClick={() => s.clickMode('autonomous')}
                description="Autonomously choose from selected models based on the task."
              >
                {s.mode === 'autonomous' && (
                  <>
                    <p className="model-pool-intro">Select models available for autonomous selection:</p>
                    {pool('autonomous')}
                    <p className="model-pool-total">{countLine(s.autonomous.length, 'available for selection')}</p>
                  </>
                )}
              </ModeSection>
            </>
          )}
        </div>
        {s.error && (
          <p className="model-settings-error" role="alert">
            Failed to save settings: <ErrorText text={s.error} />
          </p>
        )}
        <footer className="model-settings-foot">
          <GlassButton variant="secondary" onClick={props.onClose}>
            Cancel
          </GlassButton>
          <GlassButton onClick={() => void s.save()} loading={s.saving} disabled={!s.canSave && !s.saving}>
            Save Changes
          </GlassButton>
        </footer>
      </GlassCard>
    </Dialog>
  );
}
