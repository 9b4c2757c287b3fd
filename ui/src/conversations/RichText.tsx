// A message's text as the chat shows it: its pictures first (web addresses only: each saved once
// per velm when it has loaded), then the cleaned reply with its web addresses as links. A local
// picture path is never loaded or saved: it stays visible as plain text.
import { Fragment, useState, type ReactNode } from 'react';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { cleanReplyText, imageLinkPattern, localImagePattern, storageLinkPattern } from './replyText';

const URL_PATTERN = /(https?:\/\/[^\s)]+)/g;

/** A link's label: at most 40 characters of the address, then "...". */
export function linkLabel(url: string): string {
  return url.length > 40 ? `${url.slice(0, 40)}...` : url;
}

/** The pictures a text holds: web addresses, and local paths (outside web addresses). */
export function imageSources(text: string): { web: string[]; local: string[] } {
  const web = [...(text.match(imageLinkPattern()) ?? []), ...(text.match(storageLinkPattern()) ?? [])];
  const outside = text.replace(URL_PATTERN, ' ');
  const local = outside.match(localImagePattern()) ?? [];
  return { web: [...new Set(web)], local: [...new Set(local)] };
}

// Pictures already handed to save_image, by velm: each is saved once.
const saved = new Set<string>();
export function forgetSavedImages(): void {
  saved.clear();
}

export interface PictureContext {
  userId: string;
  velmId: string;
  onImageLoad?: () => void;
}

function saveImage(ctx: PictureContext, url: string) {
  if (!/^https?:\/\//i.test(url)) return;
  const key = `${ctx.velmId}\n${url}`;
  if (saved.has(key)) return;
  saved.add(key);
  command('save_image', { userId: ctx.userId, velmId: ctx.velmId, imageUrl: url }).catch((error) => {
    saved.delete(key);
    console.error('Failed to save image:', errorText(error));
  });
}

function Picture({ src, ctx, failureLink }: { src: string; ctx?: PictureContext; failureLink: boolean }) {
  const [failed, setFailed] = useState(false);
  if (failed) {
    if (!failureLink) return null;
    const shown = src.length > 60 ? `${src.slice(0, 60)}...` : src;
    return (
      <a className="chat-image-failed" href={src} target="_blank" rel="noopener noreferrer">
        [Image failed to load: {shown}]
      </a>
    );
  }
  return (
    <img
      className="chat-image"
      src={src}
      alt="Generated image"
      onLoad={() => {
        if (ctx) saveImage(ctx, src);
        ctx?.onImageLoad?.();
      }}
      onError={() => setFailed(true)}
    />
  );
}

export function Pictures({ text, ctx, failureLink = true }: { text: string; ctx?: PictureContext; failureLink?: boolean }) {
  const { web, local } = imageSources(text);
  if (web.length === 0 && local.length === 0) return null;
  return (
    <>
      {web.map((src) => (
        <Picture key={src} src={src} ctx={ctx} failureLink={failureLink} />
      ))}
      {local.map((path) => (
        <div key={path} className="chat-local-path">
          {path}
        </div>
      ))}
    </>
  );
}

export function LinkedText({ text }: { text: string }) {
  const pieces = text.split(URL_PATTERN);
  return (
    <span className="rich-text">
      {pieces.map((piece, i) =>
        i % 2 === 1 ? (
          <a key={i} href={piece} target="_blank" rel="noopener noreferrer">
            {linkLabel(piece)}
          </a>
        ) : (
          <Fragment key={i}>{emphasized(piece)}</Fragment>
        ),
      )}
    </span>
  );
}

// Markdown's emphasis: **strong** and *emphasis* (a mark touching its words, so that "2 * 3 * 4"
// stays as it is), within a line.
const EMPHASIS = /\*\*(?=\S)([^*\n]*?\S)\*\*|\*(?=\S)([^*\n]*?\S)\*/g;

/** The text with its markdown emphasis drawn as such, the marks left out. */
function emphasized(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  for (const m of text.matchAll(EMPHASIS)) {
    if (m.index > at) out.push(text.slice(at, m.index));
    out.push(m[1] !== undefined ? <strong key={m.index}>{m[1]}</strong> : <em key={m.index}>{m[2]}</em>);
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

export function RichText({ text, ctx }: { text: string; ctx?: PictureContext }) {
  return (
    <>
      <Pictures text={text} ctx={ctx} />
      <LinkedText text={cleanReplyText(text)} />
    </>
  );
}
