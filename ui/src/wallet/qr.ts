// QR codes of pairing URIs: level L, raised to the highest level that still fits the same
// symbol version; no quiet zone of its own. The encoder loads on first use.

export interface QrMatrix {
  size: number;
  /** Row-major; true for a dark module. */
  dark: boolean[];
  level: 'L' | 'M' | 'Q' | 'H';
  version: number;
}

export async function qrMatrix(text: string): Promise<QrMatrix> {
  const QRCode = await import('qrcode');
  const create = (QRCode.create ?? (QRCode as unknown as { default: typeof QRCode }).default.create) as typeof QRCode.create;
  let code = create(text, { errorCorrectionLevel: 'L' });
  let level: QrMatrix['level'] = 'L';
  const version = code.version;
  for (const higher of ['H', 'Q', 'M'] as const) {
    try {
      code = create(text, { errorCorrectionLevel: higher, version });
      level = higher;
      break;
    } catch {
      // the data does not fit this level in the same version
    }
  }
  const size = code.modules.size;
  const dark = Array.from({ length: size * size }, (_, i) => Boolean(code.modules.data[i]));
  return { size, dark, level, version };
}

/** The QR code of a text at one fixed error-correction level (an address to pay to). */
export async function qrMatrixAt(text: string, level: QrMatrix['level']): Promise<QrMatrix> {
  const QRCode = await import('qrcode');
  const create = (QRCode.create ?? (QRCode as unknown as { default: typeof QRCode }).default.create) as typeof QRCode.create;
  const code = create(text, { errorCorrectionLevel: level });
  const size = code.modules.size;
  const dark = Array.from({ length: size * size }, (_, i) => Boolean(code.modules.data[i]));
  return { size, dark, level, version: code.version };
}
