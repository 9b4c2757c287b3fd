// The QR code of a WalletConnect pairing URI, drawn from the wallet feature's encoder.
import { useEffect, useState } from 'react';
import { walletMessages } from './walletSignature';

interface Matrix {
  size: number;
  dark: boolean[];
}

export function QrImage({ text, size }: { text: string; size: number }) {
  const [matrix, setMatrix] = useState<Matrix | null>(null);
  useEffect(() => {
    let live = true;
    walletMessages()
      .then((api) => api.qrMatrix(text))
      .then(
        (m) => live && setMatrix(m),
        () => live && setMatrix(null),
      );
    return () => {
      live = false;
    };
  }, [text]);
  if (!matrix) return <div className="backup-qr" style={{ width: size, height: size }} />;
  const path: string[] = [];
  matrix.dark.forEach((on, i) => {
    if (on) path.push(`M${i % matrix.size} ${Math.floor(i / matrix.size)}h1v1h-1z`);
  });
  return (
    <svg className="backup-qr" width={size} height={size} viewBox={`0 0 ${matrix.size} ${matrix.size}`} shapeRendering="crispEdges" role="img" aria-label="Pairing QR code">
      <rect width={matrix.size} height={matrix.size} fill="#fff" />
      <path d={path.join('')} fill="#000" />
    </svg>
  );
}

/** "Copy URL", reading "✓ Copied!" for 2 seconds after a copy. */
export function CopyUrlButton({ uri }: { uri: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <button
      type="button"
      className="link-button"
      onClick={() =>
        void navigator.clipboard?.writeText(uri).then(
          () => setCopied(true),
          () => {},
        )
      }
    >
      {copied ? '✓ Copied!' : 'Copy URL'}
    </button>
  );
}
