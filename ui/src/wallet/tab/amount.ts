// Amounts as the owner types them, in BCH, turned into whole satoshis exactly: a decimal number,
// with an optional sign and exponent ("1e-3"), after optional white space, and optionally the unit
// "BCH" after it; the satoshis are rounded down. No floating point is involved, so 0.29 is
// 29,000,000 satoshis and not one less. Any other text after the number is refused rather than
// ignored: "1,5" or "1 000" would send another amount than the owner meant, and "10 USD" is no
// amount in BCH at all.

export const SATS_PER_BCH = 100_000_000;
export const INVALID_AMOUNT = 'Invalid amount';

const AMOUNT = /^\s*([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?\s*(?:BCH)?\s*$/i;
/** Beyond this many digits an exponent cannot give an amount that travels exactly. */
const MAX_DIGITS = 40;

/**
 * The satoshis of an amount text, or null when it is no amount this form takes: no number, a
 * number with text after it other than the unit, nothing left once rounded down to whole
 * satoshis, negative, or more than can be sent exactly.
 */
export function parseBchAmount(text: string): number | null {
  const match = AMOUNT.exec(text);
  if (!match) return null;
  const [, sign, whole, fraction = '', exponentText = '0'] = match;
  if (whole === '' && fraction === '') return null;
  const digits = (whole + fraction).replace(/^0+/, '');
  if (digits === '') return null;
  if (sign === '-') return null;
  // value = digits * 10^(exponent - fraction length); satoshis = value * 10^8, rounded down.
  const exponent = Number(exponentText);
  if (!Number.isSafeInteger(exponent)) return null;
  const shift = exponent - fraction.length + 8;
  if (shift + digits.length > MAX_DIGITS) return null;
  if (shift + digits.length <= 0) return null;
  const mantissa = BigInt(digits);
  const sats = shift >= 0 ? mantissa * 10n ** BigInt(shift) : mantissa / 10n ** BigInt(-shift);
  if (sats <= 0n || sats > BigInt(Number.MAX_SAFE_INTEGER)) return null;
  return Number(sats);
}

// What an amount may look like while it is being typed: a start of a number and of the unit.
const AMOUNT_START = /^\s*\+?\d*(?:\.\d*)?(?:[eE][+-]?\d*)?\s*(?:B(?:C(?:H)?)?)?\s*$/i;

/**
 * The amount field's problem as typed: INVALID_AMOUNT once the text can no longer become an
 * amount ("0.5abc", "1,5", "-1"), else null (nothing typed, or the start of one, like "0.").
 */
export function amountTypingProblem(text: string): string | null {
  if (text === '' || parseBchAmount(text) !== null || AMOUNT_START.test(text)) return null;
  return INVALID_AMOUNT;
}

/** Satoshis as BCH with exactly eight decimals, without a sign (the absolute value). */
export function formatBch(sats: number): string {
  const abs = BigInt(Math.abs(Math.trunc(sats)));
  const unit = BigInt(SATS_PER_BCH);
  return `${abs / unit}.${(abs % unit).toString().padStart(8, '0')}`;
}

/** Satoshis with the locale's digit grouping, without a sign. */
export function formatSats(sats: number): string {
  return Math.abs(sats).toLocaleString();
}
