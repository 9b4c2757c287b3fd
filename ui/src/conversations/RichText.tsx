// A message's text as the chat shows it: the cleaned reply with its web addresses as links.
import { Fragment } from 'react';
import { cleanReplyText } from './replyText';

const URL_PATTERN = /(https?:\/\/[^\s)]+)/g;

/** A link's label: at most 40 characters of the address, then "...". */
export function linkLabel(url: string): string {
  return url.length > 40 ? `${url.slice(0, 40)}...` : url;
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
          <Fragment key={i}>{piece}</Fragment>
        ),
      )}
    </span>
  );
}

export function RichText({ text }: { text: string }) {
  return <LinkedText text={cleanReplyText(text)} />;
}
