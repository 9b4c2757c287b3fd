// One turn's body: its pictures first, then the cleaned text with its links. Only pictures of the
// user's own velms at web addresses are handed to save_image, each address once per velm; a
// remote speaker's picture is shown, never saved, and a local path in it stays text.
import { Fragment, useState } from 'react';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { useFeatureApi } from '../shell/featureApis';
import { cut, isWebAddress, localPictureAddress, messagePictures, splitLinks } from './p2pContent';

const saved = new Set<string>();
/** Forgets which pictures were saved (tests). */
export function forgetSavedPictures(): void {
  saved.clear();
}

export interface BodyContext {
  userId: string;
  dataDir: string | null;
  /** The speaker is one of the user's velms (its id); null for a remote speaker or the user. */
  ownVelmId: string | null;
  onPictureLoad?: () => void;
}

function savePicture(ctx: BodyContext, address: string) {
  if (!ctx.ownVelmId || !ctx.userId || !isWebAddress(address)) return;
  const key = `${ctx.ownVelmId}\n${address}`;
  if (saved.has(key)) return;
  saved.add(key);
  command('save_image', { userId: ctx.userId, velmId: ctx.ownVelmId, imageUrl: address }).catch((error) => {
    saved.delete(key);
    console.error('Failed to save image:', errorText(error));
  });
}

function Picture({ src, ctx }: { src: string; ctx: BodyContext }) {
  const [failed, setFailed] = useState(false);
  if (failed) {
    return (
      <a className="p2p-image-failed" href={src} target="_blank" rel="noopener noreferrer">
        [Image failed to load: {cut(src, 60)}]
      </a>
    );
  }
  return (
    <img
      className="p2p-image"
      src={src}
      alt="Generated image"
      onLoad={() => {
        savePicture(ctx, src);
        ctx.onPictureLoad?.();
      }}
      onError={() => setFailed(true)}
    />
  );
}

export function MessageBody({ message, ctx }: { message: string; ctx: BodyContext }) {
  const { cleanForDisplay } = useFeatureApi('chat-parts');
  const { web, local } = messagePictures(message);
  const own = ctx.ownVelmId !== null;
  const parts = splitLinks(cleanForDisplay(message));
  return (
    <div className="p2p-body">
      {web.map((src) => (
        <Picture key={src} src={src} ctx={ctx} />
      ))}
      {local.map((path) =>
        own ? (
          <Picture key={path} src={localPictureAddress(path, ctx.dataDir)} ctx={ctx} />
        ) : (
          <div key={path} className="p2p-local-path">
            {path}
          </div>
        ),
      )}
      <span className="p2p-text">
        {parts.map((part, i) =>
          i % 2 === 1 ? (
            <a key={i} href={part} target="_blank" rel="noopener noreferrer">
              {cut(part, 40)}
            </a>
          ) : (
            <Fragment key={i}>{part}</Fragment>
          ),
        )}
      </span>
    </div>
  );
}
