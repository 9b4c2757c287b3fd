// One tool use, compact: status, the tool's name and, opened, what went in and what came out.
import { useState } from 'react';
import { convertFileSrc } from '../shell/bridge';
import { inputSummary, resultSummary, toolDisplayName } from './toolCalls';

export interface ToolCallCardProps {
  toolName: string;
  input: unknown;
  result: unknown;
  status: string;
  accentColor: string;
  label?: string;
  avatarUrl?: string;
}

/** "#rrggbb" with an opacity, as rgba(). */
function tint(color: string, alpha: number): string | undefined {
  const m = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(color);
  if (!m) return undefined;
  return `rgba(${parseInt(m[1], 16)}, ${parseInt(m[2], 16)}, ${parseInt(m[3], 16)}, ${alpha})`;
}

export function ToolCallCard({ toolName, input, result, status, accentColor, label, avatarUrl }: ToolCallCardProps) {
  const [open, setOpen] = useState(false);
  const [avatarFailed, setAvatarFailed] = useState(false);
  const running = status === 'in_progress';
  const failed = status === 'failed';
  const inputLine = inputSummary(toolName, input);
  return (
    <div
      className="tool-card"
      data-tool={toolName}
      style={{ background: tint(accentColor, 0.1), borderColor: tint(accentColor, 0.3) }}
      onClick={() => !running && setOpen((o) => !o)}
    >
      <div className="tool-card-head">
        {avatarUrl && !avatarFailed && (
          <img
            className="tool-card-avatar"
            src={avatarUrl.startsWith('http') ? avatarUrl : convertFileSrc(avatarUrl)}
            alt=""
            onError={() => setAvatarFailed(true)}
          />
        )}
        {running ? (
          <span className="tool-card-spinner" style={{ borderTopColor: accentColor }} aria-label="in progress" />
        ) : failed ? (
          <span className="tool-card-failed" aria-label="failed">
            !
          </span>
        ) : (
          <span style={{ color: accentColor }} aria-label="done">
            🔧
          </span>
        )}
        {label && <span style={{ color: accentColor }}>{label}</span>}
        <span className="tool-card-name">{toolDisplayName(toolName)}</span>
        {running ? (
          <span className="chat-dots">
            {[0, 0.2, 0.4].map((d) => (
              <span key={d} style={{ background: accentColor, animationDelay: `${d}s` }} />
            ))}
          </span>
        ) : (
          <span className="tool-card-chevron">{open ? '▴' : '▾'}</span>
        )}
      </div>
      {open && (
        <div className="tool-card-body" style={{ borderTopColor: tint(accentColor, 0.2) }}>
          {inputLine && <div className="tool-card-input">Input: {inputLine}</div>}
          <div className={`tool-card-result${failed ? ' is-failed' : ''}`}>Result: {resultSummary(result)}</div>
        </div>
      )}
    </div>
  );
}
