// The text cleaners of a velm's replies: what is shown and stored (thinking blocks, planning
// preambles and image references removed) and what is spoken (markup and long codes shortened).

import { collapseSpace, cutAtLastSpace, shortenHexWords, SPEECH_TEXT_LIMIT, unmarkEmphasis } from './speechText';

const IMAGE_ENDINGS = '(?:png|jpg|jpeg|gif|webp)';

/** The host where generated images are kept; links to it are pictures, not text. */
const IMAGE_STORAGE_HOST = 'storage.googleapis.com';

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Web addresses that end in an image file name (the shortest such run). */
export function imageLinkPattern(): RegExp {
  return new RegExp(`https?:\\/\\/[^\\s)]+?\\.${IMAGE_ENDINGS}(?![A-Za-z0-9])`, 'gi');
}
/** Addresses on the image storage host, with their path. */
export function storageLinkPattern(): RegExp {
  return new RegExp(`https?:\\/\\/${escape(IMAGE_STORAGE_HOST)}[^\\s)]*`, 'gi');
}
/** Local image paths: a drive letter or a leading slash, up to the last image ending. */
export function localImagePattern(): RegExp {
  return new RegExp(`(?:[A-Za-z]:[\\\\/]|(?<![\\w:/])\\/)[^\\s)]*\\.${IMAGE_ENDINGS}(?![A-Za-z0-9])`, 'gi');
}

const ANSWER_MARKERS = [
  "*let's do this.*",
  "*let's do this*",
  "*let's roll.*",
  "*let's roll*",
  "*here's my response:*",
  "*here's my response*",
  '*response:*',
  '*responding now:*',
  '*final response:*',
  'my response:',
];

function isPlanningLine(line: string): boolean {
  const l = line.trim().toLowerCase();
  if (['my plan:', 'my thought', 'plan:', '*self-correction', '*refining', '*let', '**key response', '- '].some((p) => l.startsWith(p)))
    return true;
  if (/^\d+\.\s+\*\*/.test(l)) return true;
  return l.length > 0 && l.startsWith('*') && l.endsWith('*');
}

function startsAnswer(line: string): boolean {
  const l = line.trim().toLowerCase();
  if (['whoa', 'okay', 'hey', 'so,', 'oh', 'hmm', 'well', 'alright'].some((p) => l.startsWith(p))) return true;
  return l.length > 20 && !['should', 'will ', 'need to'].some((w) => l.includes(w));
}

/** The reply without its thinking blocks and planning preamble; its pictures stay. */
export function withoutThinking(raw: string): string {
  let text = raw.replace(/\[Thinking:[\s\S]*?\]/gi, '');
  const lower = text.toLowerCase();
  for (const marker of ANSWER_MARKERS) {
    const at = lower.indexOf(marker);
    if (at >= 0) {
      text = text.slice(at + marker.length).trim();
      break;
    }
  }
  const head = text.trim().toLowerCase();
  if (head.startsWith('my plan:') || head.startsWith('my thought process') || head.startsWith('plan:')) {
    const lines = text.trim().split('\n');
    for (let i = 0; i < lines.length; i++) {
      if (isPlanningLine(lines[i])) continue;
      if (startsAnswer(lines[i])) {
        if (i > 0) text = lines.slice(i).join('\n').trim();
        break;
      }
    }
  }
  return text;
}

/** The reply as shown and spoken: without thinking and without its pictures; `keepBreaks` leaves
 *  runs of line breaks as they are. */
export function cleanReplyText(raw: string, keepBreaks = false): string {
  let text = withoutThinking(raw);
  // Each removed picture leaves a mark, so that the spaces around it close up into one.
  const MARK = '\u0001';
  text = text.replace(/!\[[^\]]*\]\([^)]*\)/g, MARK);
  text = text.replace(imageLinkPattern(), MARK).replace(storageLinkPattern(), MARK);
  text = text.replace(localImagePattern(), MARK);
  // eslint-disable-next-line no-control-regex -- \u0001 is the mark left where an image was
  text = text.replace(/!\[[^\]]*\]/g, MARK).replace(/\(\s*\u0001*\s*\)/g, MARK);
  // eslint-disable-next-line no-control-regex -- \u0001 is the mark left where an image was
  text = text.replace(/[ \t]*\u0001[\u0001 \t]*/g, (run: string, at: number, whole: string) => {
    const before = at > 0 ? whole[at - 1] : '\n';
    const after = whole[at + run.length] ?? '\n';
    return before === '\n' || after === '\n' || /[.,;:!?]/.test(after) ? '' : ' ';
  });
  return (keepBreaks ? text : text.replace(/\n{2,}/g, '\n\n')).trim();
}

export { SPEECH_TEXT_LIMIT } from './speechText';

/** The cleaned reply as it is spoken. */
export function prepareSpeechText(text: string, limit = SPEECH_TEXT_LIMIT): string {
  let t = text.replace(/```[\s\S]*?```/g, '').replace(/`[^`]*`/g, '');
  t = shortenHexWords(unmarkEmphasis(t));
  return cutAtLastSpace(collapseSpace(shortenAddresses(t)), limit);
}

/** A long cash address keeps its prefix, its first 8 and its last 8 characters. */
function shortenAddresses(text: string): string {
  return text.replace(/\bbitcoincash:([a-z0-9]{20,})\b/gi, (m, rest: string) =>
    rest.length > 20 ? `${m.slice(0, m.length - rest.length)}${rest.slice(0, 8)}...${rest.slice(-8)}` : m,
  );
}

/**
 * Long codes and addresses shortened, and the text cut at the last space within the limit; without
 * a space the cut text is kept when `keepUncut`, else nothing is left.
 */
export function shortenSpeechText(text: string, limit = SPEECH_TEXT_LIMIT, keepUncut = false): string {
  const t = shortenAddresses(shortenHexWords(text));
  if (t.length <= limit) return t;
  const spaced = t.slice(0, limit).lastIndexOf(' ') > 0;
  return spaced || keepUncut ? cutAtLastSpace(t, limit) : '';
}
