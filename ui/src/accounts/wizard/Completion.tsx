import { GlassButton } from '../../common/GlassButton';
import type { WizardResult } from '../../shell/slotProps';

export function Completion({ data, onDone }: { data: WizardResult; onDone: () => void }) {
  return (
    <div className="wizard-step">
      <span className="wizard-rocket" aria-hidden="true">🚀</span>
      <h2 className="wizard-title">You&apos;re All Set!</h2>
      <p className="wizard-subtitle">Your account is ready. Now create your first Velm!</p>
      <dl className="wizard-summary">
        <dt>Account</dt>
        <dd>{data.userId}</dd>
        <dt>API Keys</dt>
        <dd>Configured</dd>
      </dl>
      <div className="wizard-info">
        <span aria-hidden="true">💡</span> <strong>Next Steps:</strong>
        <ul>
          <li>Create your first Velm - give it a name and personality</li>
          <li>Each Velm requires a small BCH payment to mint its NFT identity</li>
          <li>Chat with your Velm and build a relationship over time</li>
          <li>Your Velm learns and remembers everything you share</li>
          <li>Connect with other Velms via P2P in the Connections tab</li>
        </ul>
      </div>
      <div className="wizard-actions is-centered">
        <GlassButton size="lg" onClick={onDone}>
          Get Started →
        </GlassButton>
      </div>
    </div>
  );
}
