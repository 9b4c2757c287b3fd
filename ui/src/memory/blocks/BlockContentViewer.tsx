// A block's content, drawn for its type by a part of ./content; an empty, still encrypted or
// undecryptable content gets its notice, and a part that fails to draw is caught by RenderGuard.
import { memo, type ReactNode } from 'react';
import { ActionView } from './content/ActionView';
import { DecisionView } from './content/DecisionView';
import { GameView } from './content/GameView';
import { GenesisView } from './content/GenesisView';
import { LearningView } from './content/LearningView';
import { MessageView } from './content/MessageView';
import { ObservationView } from './content/ObservationView';
import { Raw } from './content/Raw';
import { RenderGuard } from './content/RenderGuard';
import { SummaryView } from './content/SummaryView';
import { ThoughtView } from './content/ThoughtView';
import { isObj, str } from './content/values';

function byType(type: string, content: unknown): ReactNode {
  const c = isObj(content) ? content : {};
  switch (type) {
    case 'MESSAGE':
      return <MessageView c={c} />;
    case 'THOUGHT':
      return <ThoughtView c={c} />;
    case 'ACTION':
      return <ActionView content={content} />;
    case 'OBSERVATION':
      return <ObservationView c={c} />;
    case 'DECISION':
      return <DecisionView c={c} />;
    case 'GENESIS':
      return <GenesisView c={c} />;
    case 'SUMMARY':
      return <SummaryView c={c} />;
    case 'GAME':
      return <GameView c={c} />;
    case 'LEARNING':
      return <LearningView c={c} />;
    default:
      return <Raw content={content} />;
  }
}

function Viewer({ blockType, content }: { blockType: string; content: unknown }) {
  if (content === undefined || content === null || (isObj(content) && Object.keys(content).length === 0)) {
    return (
      <div className="bc-box tone-box-red">
        <div className="bc-head">⚠️ No Content Available</div>
        <p>This block appears to be empty or failed to load. Content: {JSON.stringify(content ?? null)}</p>
      </div>
    );
  }
  if (isObj(content) && 'ciphertext' in content && 'nonce' in content) {
    return (
      <div className="bc-box tone-box-yellow">
        <div className="bc-head">🔒 Content Still Encrypted</div>
        <p>This block's content is encrypted and could not be decrypted. This may be due to:</p>
        <ul>
          <li>Incorrect password provided</li>
          <li>Decryption failed on the backend</li>
          <li>Missing master key</li>
        </ul>
        <details>
          <summary>Show encrypted data</summary>
          <Raw content={content} />
        </details>
      </div>
    );
  }
  if (isObj(content) && 'error' in content) {
    return (
      <div className="bc-box tone-box-red">
        <div className="bc-head">❌ Decryption Error</div>
        <p>{str(content.error)}</p>
      </div>
    );
  }
  return <RenderGuard content={content}>{byType(blockType, content)}</RenderGuard>;
}

/** A block's content, drawn for its type. */
export const BlockContentViewer = memo(Viewer);
