// The wallet connection panel: pairing by QR code, the connected wallets, connect and disconnect.
import { useEffect, useRef, useState } from 'react';
import { ANSWERED, FOCUS_NEXT, useFocusKept } from '../common/focus';
import { GlassButton } from '../common/GlassButton';
import { ProjectIdForm, ProjectIdLine, useProjectIdSetting } from './ProjectIdForm';
import { qrMatrix } from './qr';
import type { QrMatrix } from './qr';
import { useWalletConnect } from './WalletConnectProvider';
import './wallet.css';

/** At most 20 characters whole; else prefix with colon, the first 6 and the last 4 of the rest. */
export function shortAddress(address: string): string {
  if (address.length <= 20) return address;
  const colon = address.indexOf(':');
  const prefix = colon >= 0 ? address.slice(0, colon + 1) : '';
  const rest = colon >= 0 ? address.slice(colon + 1) : address;
  return `${prefix}${rest.slice(0, 6)}...${rest.slice(-4)}`;
}

function QrCode({ text }: { text: string }) {
  const [matrix, setMatrix] = useState<QrMatrix | null>(null);
  useEffect(() => {
    let live = true;
    qrMatrix(text).then(
      (m) => live && setMatrix(m),
      () => live && setMatrix(null),
    );
    return () => {
      live = false;
    };
  }, [text]);
  if (!matrix) return <div className="wallet-qr-placeholder" style={{ width: 200, height: 200 }} />;
  const path: string[] = [];
  matrix.dark.forEach((on, i) => {
    if (on) path.push(`M${i % matrix.size} ${Math.floor(i / matrix.size)}h1v1h-1z`);
  });
  return (
    <svg
      className="wallet-qr"
      width={200}
      height={200}
      viewBox={`0 0 ${matrix.size} ${matrix.size}`}
      shapeRendering="crispEdges"
      role="img"
      aria-label="WalletConnect pairing QR code"
      data-level={matrix.level}
      data-version={matrix.version}
    >
      <rect width={matrix.size} height={matrix.size} fill="#fff" />
      <path d={path.join('')} fill="#000" />
    </svg>
  );
}

export function WalletConnectPanel() {
  const { sessions, connecting, wcUri, error, connect, disconnectSession } = useWalletConnect();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const projectId = useProjectIdSetting();
  // Each step of the pairing replaces the panel's controls: a focus that was on the one pressed
  // goes to the first control of the next step (Copy, the project id's field); once a wallet is
  // connected or disconnected, to the next field after the panel, never to the control that
  // undoes what was just done.
  const panel = useRef<HTMLDivElement>(null);
  useFocusKept(panel, FOCUS_NEXT.walletPanel);
  const view = connecting ? 'pairing' : sessions.length > 0 ? 'connected' : projectId.asking ? 'project-id' : 'unpaired';
  const seen = useRef<{ now: string; before: string | null }>({ now: view, before: null });
  if (seen.current.now !== view) seen.current = { now: view, before: seen.current.now };
  const answered = view === 'connected' || (view === 'unpaired' && seen.current.before === 'connected');
  const mark = answered ? { [ANSWERED]: '' } : {};

  const copy = async () => {
    if (!wcUri) return;
    try {
      await navigator.clipboard.writeText(wcUri);
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), 2000);
    } catch {
      // no clipboard: the URI can still be selected by hand
    }
  };

  if (connecting && wcUri) {
    return (
      <div className="wallet-panel" ref={panel}>
        <div className="wallet-qr-box">
          <QrCode text={wcUri} />
        </div>
        <p className="wallet-panel-hint">Scan with your BCH wallet, or copy the URI below:</p>
        <div className="wallet-uri-row">
          <input className="wallet-uri" readOnly value={wcUri} onClick={(e) => e.currentTarget.select()} aria-label="Pairing URI" />
          <GlassButton size="sm" variant="secondary" onClick={() => void copy()}>
            {copied ? 'Copied!' : 'Copy'}
          </GlassButton>
        </div>
        <p className="wallet-panel-wait">Waiting for wallet to connect...</p>
      </div>
    );
  }
  if (connecting) {
    return (
      <div className="wallet-panel" ref={panel}>
        <GlassButton disabled>Connecting...</GlassButton>
      </div>
    );
  }
  if (sessions.length > 0) {
    return (
      <div className="wallet-panel" ref={panel} {...mark}>
        <ul className="wallet-sessions">
          {sessions.map((s) => (
            <li key={s.topic} className="wallet-session">
              <span className="wallet-session-address as-typed" title={s.address}>
                {shortAddress(s.address)}
              </span>
              <GlassButton size="sm" variant="ghost" title="Disconnect this wallet" onClick={() => void disconnectSession(s.topic)}>
                Disconnect
              </GlassButton>
            </li>
          ))}
        </ul>
        <GlassButton size="sm" variant="secondary" onClick={() => void connect()}>
          + Connect Another Wallet
        </GlassButton>
      </div>
    );
  }
  if (projectId.asking) {
    return (
      <div className="wallet-panel" ref={panel}>
        <ProjectIdForm onDone={projectId.done} />
      </div>
    );
  }
  return (
    <div className="wallet-panel" ref={panel} {...mark}>
      <GlassButton onClick={() => void connect()}>Connect Wallet</GlassButton>
      {error && <p className="wallet-panel-error">{error}</p>}
      {projectId.shown && <ProjectIdLine onChange={projectId.edit} />}
    </div>
  );
}
