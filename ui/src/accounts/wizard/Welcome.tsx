import { useState } from 'react';
import { GlassButton } from '../../common/GlassButton';

export function Welcome({ onNext, onBack }: { onNext: () => void; onBack: () => void }) {
  const [logo, setLogo] = useState(true);
  return (
    <div className="wizard-step">
      {logo && <img src="/velms.ico" alt="Velms" className="wizard-logo" onError={() => setLogo(false)} />}
      <h1 className="wizard-title">Welcome to Velms AI</h1>
      <p className="wizard-subtitle">
        Create sovereign AI companions with persistent memory, verifiable identity, and genuine relationships.
      </p>
      <div className="wizard-features">
        {[
          ['🧠', 'Persistent Memory', 'Your Velm remembers everything in a cryptographically-secured chain'],
          ['🔗', 'NFT Identity', 'Each Velm has a unique, blockchain-verified identity on Bitcoin Cash'],
          ['🤖', 'Local AI', 'Run AI models locally with Ollama - no API keys required'],
        ].map(([icon, title, text]) => (
          <div key={title} className="wizard-feature">
            <span className="wizard-feature-icon">{icon}</span>
            <strong>{title}</strong>
            <span>{text}</span>
          </div>
        ))}
      </div>
      <p className="wizard-info">
        <span aria-hidden="true">ℹ️</span> This setup wizard will guide you through creating your account, configuring AI
        providers, and creating your first Velm. It only takes a few minutes!
      </p>
      <div className="wizard-actions is-centered">
        <GlassButton onClick={onNext}>
          Get Started →
        </GlassButton>
      </div>
      <button type="button" className="link-button" onClick={onBack}>
        Back to Sign In
      </button>
    </div>
  );
}
