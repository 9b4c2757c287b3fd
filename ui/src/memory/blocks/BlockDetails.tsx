import { useEffect, useState, type ReactNode } from 'react';
import type { Velm } from '../../shell/generated/commands';
import { skillDisplayName } from '../systemState/format';
import { BlockContentViewer } from './BlockContentViewer';
import { estimateModelCost, formatBCH, formatUSD } from './cost';
import type { MemoryBlock } from '../../shell/generated/commands';
import { blockTime, TYPE_CLASS } from './types';
import { signatureHolds } from './verify';
import { counted } from '../../common/counted';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown): string => (v === undefined || v === null ? '' : String(v));
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const present = (v: unknown) => v !== undefined && v !== null;
const signed = (n: number, digits?: number) => `${n > 0 ? '+' : ''}${digits === undefined ? n : n.toFixed(digits)}`;
const tone = (n: number) => (n > 0 ? 'tone-green' : n < 0 ? 'tone-red' : 'tone-neutral');

export interface BlockDetailsProps {
  block: MemoryBlock;
  content: unknown;
  velm: Velm | null;
  onCopy: (text: string) => void;
}

function Card({ title, open, onToggle, children, badge }: { title: ReactNode; open: boolean; onToggle: () => void; children: ReactNode; badge?: ReactNode }) {
  return (
    <div className="detail-card">
      <button type="button" className="section-group-head" aria-expanded={open} onClick={onToggle}>
        <span>{title}</span>
        {badge !== undefined && <span className="muted">{badge}</span>}
        <span className="fold-mark">{open ? '▼' : '▶'}</span>
      </button>
      {open && <div className="section-group-body">{children}</div>}
    </div>
  );
}

function Copy({ text, onCopy }: { text: string; onCopy: (t: string) => void }) {
  return (
    <button type="button" className="copy-button" onClick={() => onCopy(text)}>
      Copy
    </button>
  );
}

const SENTIMENT: Record<string, string> = { positive: '😊', negative: '😞', significant: '⭐' };

function barTone(v: number) {
  return v >= 80 ? 'tone-green' : v >= 60 ? 'tone-yellow' : 'tone-orange';
}

/** The right pane of the Blocks tab for one block. */
export function BlockDetails({ block, content, velm, onCopy }: BlockDetailsProps) {
  const [open, setOpen] = useState<Record<string, boolean>>({ content: true });
  const toggle = (k: string) => setOpen((o) => ({ ...o, [k]: !o[k] }));
  // Another block: the first cards return to their start; the evaluation cards keep their state.
  useEffect(() => {
    setOpen((o) => ({ ...o, crypto: false, tokens: false, updates: false, skills: false, content: true }));
  }, [block.block_number]);

  const shown = content ?? block.content;
  const c: Obj = isObj(content) ? content : {};
  const type = block.block_type ?? '';
  const signature = str(block.signature);
  const participants = Array.isArray(block.participant_signatures) ? block.participant_signatures : [];
  const contentSigs = isObj(c.participant_signatures) ? Object.entries(c.participant_signatures) : [];
  const hasTokens = [block.input_tokens, block.output_tokens, block.total_tokens].some((t) => present(t) && t !== 0);
  const cost =
    present(block.model_used) && present(block.input_tokens) && present(block.output_tokens)
      ? estimateModelCost(str(block.model_used), num(block.input_tokens), num(block.output_tokens))
      : null;
  const updates = isObj(block.relationship_updates) ? Object.entries(block.relationship_updates) : [];
  const summary = type === 'SUMMARY';
  const detections = summary && Array.isArray(c.skill_detections) ? (c.skill_detections as unknown[]).filter(isObj) : [];
  const evaluation = summary && isObj(c.self_evaluation) ? c.self_evaluation : null;
  const affected = summary && isObj(c.relationships_affected) ? Object.entries(c.relationships_affected) : [];

  return (
    <div className="block-details">
      <div className="detail-card detail-header">
        <div>
          <strong>Block #{str(block.block_number)}</strong> <span className={`tag ${TYPE_CLASS(type)}`}>{type}</span>
        </div>
        <div>Timestamp: {blockTime(block.timestamp)}</div>
        <div>Creator: {str(block.creator)}</div>
        <div>Encrypted: {block.encrypted === true ? '🔒 Yes' : '🔓 No'}</div>
      </div>

      <Card title="Cryptographic Data" open={!!open.crypto} onToggle={() => toggle('crypto')}>
        <div className="hash-line">Block Hash: <Copy text={str(block.block_hash)} onCopy={onCopy} /><code>{str(block.block_hash)}</code></div>
        <div className="hash-line">Previous Hash: <Copy text={str(block.previous_hash)} onCopy={onCopy} /><code>{str(block.previous_hash)}</code></div>
        <div className="hash-line">
          Signature: {signature && signature !== 'N/A' && <Copy text={signature} onCopy={onCopy} />}
          <code>{signature || 'N/A'}</code>
        </div>
        {block.merkle_root && block.merkle_root !== 'N/A' && (
          <div className="hash-line">Merkle Root: <Copy text={block.merkle_root} onCopy={onCopy} /><code>{block.merkle_root}</code></div>
        )}
        {participants.length > 0 && (
          <div className="participants">
            <div>🎮 Participant Signatures ({participants.length}):</div>
            {block.content_hash && (
              <div className="hash-line">Content Hash (signed by all): <Copy text={block.content_hash} onCopy={onCopy} /><code>{block.content_hash}</code></div>
            )}
            {participants.map((p, i) => (
              <div key={i} className="participant" data-participant={str(p.velm_id)}>
                <div>
                  Velm: {str(p.velm_id)}{' '}
                  {signatureHolds(block.content_hash, p.public_key, p.signature) && <span className="tone-green verified">✓ Verified</span>}
                </div>
                <div className="small">Public Key: <code>{str(p.public_key).slice(0, 40)}...</code></div>
                <div className="small">Signature: <Copy text={str(p.signature)} onCopy={onCopy} /><code>{str(p.signature).slice(0, 60)}...</code></div>
              </div>
            ))}
          </div>
        )}
        {contentSigs.length > 0 && (
          <div className="participants">
            <div>Participant Signatures ({contentSigs.length}):</div>
            {contentSigs.map(([key, sig]) => (
              <div key={key} className="small">
                {key.slice(0, 12)}... <Copy text={str(sig)} onCopy={onCopy} /><code>{str(sig).slice(0, 60)}...</code>
              </div>
            ))}
          </div>
        )}
      </Card>

      {hasTokens && (
        <Card title="Token Usage & Cost" open={!!open.tokens} onToggle={() => toggle('tokens')}>
          {present(block.model_used) && <div>Model Used: {str(block.model_used)}</div>}
          {present(block.input_tokens) && <div>Input Tokens: {num(block.input_tokens).toLocaleString()}</div>}
          {present(block.output_tokens) && <div>Output Tokens: {num(block.output_tokens).toLocaleString()}</div>}
          {present(block.total_tokens) && <div>Total Tokens: {num(block.total_tokens).toLocaleString()}</div>}
          {cost && (
            <>
              <div>Estimated Cost (USD): ${formatUSD(cost.usd)}</div>
              <div>Estimated Cost (BCH): {formatBCH(cost.bch)} BCH</div>
            </>
          )}
        </Card>
      )}

      {updates.length > 0 && (
        <Card title="Relationship Progression" badge={updates.length} open={!!open.updates} onToggle={() => toggle('updates')}>
          {updates.map(([id, raw]) => {
            const u = (isObj(raw) ? raw : {}) as Obj;
            const named = velm && id === velm.velm_id ? velm.name : null;
            const delta = (label: string, v: unknown) =>
              present(v) && v !== 0 ? (
                <div>
                  {label} <span className={num(v) > 0 ? 'tone-green' : 'tone-red'}>{signed(num(v))}</span>
                </div>
              ) : null;
            const trust = isObj(u.trust_updates) ? Object.entries(u.trust_updates) : [];
            const exp = isObj(u.shared_experience) ? u.shared_experience : null;
            return (
              <div key={id} className="relationship-update">
                <div>
                  👤 {named ?? id}
                  {named && ` (${id.slice(0, 8)}...)`}
                </div>
                {delta('Messages Sent:', u.messages_sent_delta)}
                {delta('Messages Received:', u.messages_received_delta)}
                {delta('Collaborations:', u.collaborations_delta)}
                {present(u.successful_collaborations_delta) && u.successful_collaborations_delta !== 0 && (
                  <div>✓ Successful: +{num(u.successful_collaborations_delta)}</div>
                )}
                {present(u.failed_collaborations_delta) && u.failed_collaborations_delta !== 0 && <div>✗ Failed: +{num(u.failed_collaborations_delta)}</div>}
                {trust.length > 0 && (
                  <div>
                    Trust Changes:
                    {trust.map(([metric, v]) => (
                      <span key={metric} className={typeof v === 'number' ? tone(v) : 'tone-neutral'}>
                        {' '}
                        {metric}: {typeof v === 'number' ? signed(v, 1) : str(v)}
                      </span>
                    ))}
                  </div>
                )}
                {exp && (
                  <div>
                    Shared Experience: {SENTIMENT[str(exp.sentiment)] ?? '📝'} {str(exp.event)}
                    {present(exp.details) && <pre className="block-raw">{JSON.stringify(exp.details, null, 2)}</pre>}
                  </div>
                )}
                {present(u.interaction_timestamp) && <div>Last Interaction: {new Date(num(u.interaction_timestamp) * 1000).toLocaleString()}</div>}
              </div>
            );
          })}
        </Card>
      )}

      {evaluation && (
        <Card title="🪞 Self Evaluation" open={!!open.evaluation} onToggle={() => toggle('evaluation')}>
          {Boolean(evaluation.evaluation_summary) && <div>Summary "{str(evaluation.evaluation_summary)}"</div>}
          {isObj(evaluation.metrics) && Object.keys(evaluation.metrics).length > 0 && (() => {
            const metrics = Object.entries(evaluation.metrics as Obj);
            const overall = metrics.reduce((s, [, v]) => s + num(v), 0) / metrics.length;
            return (
              <>
                <div className="overall-score">Overall Score {overall.toFixed(1)}</div>
                <div className="section-sub">Performance Metrics</div>
                {metrics.map(([name, v]) => (
                  <div key={name} className={barTone(num(v))}>
                    {name.replace(/_/g, ' ')} {num(v).toFixed(0)}
                  </div>
                ))}
              </>
            );
          })()}
          {Array.isArray(evaluation.strengths) && evaluation.strengths.length > 0 && (
            <div>💪 Strengths{evaluation.strengths.map((s, i) => <div key={i}>✓ {str(s)}</div>)}</div>
          )}
          {Array.isArray(evaluation.areas_for_improvement) && evaluation.areas_for_improvement.length > 0 && (
            <div>📈 Areas for Improvement{evaluation.areas_for_improvement.map((s, i) => <div key={i}>→ {str(s)}</div>)}</div>
          )}
          {Boolean(evaluation.reasoning) && <div>Reasoning {str(evaluation.reasoning)}</div>}
        </Card>
      )}

      {detections.length > 0 && (() => {
        const groups = new Map<string, Obj[]>();
        for (const d of detections) {
          const id = str(d.skill_id) || 'unknown';
          groups.set(id, [...(groups.get(id) ?? []), d]);
        }
        const total = detections.reduce((s, d) => s + num(d.xp_amount), 0);
        return (
          <Card title={`⭐ Skills Progression (+${total} XP)`} open={!!open.skills} onToggle={() => toggle('skills')}>
            {[...groups].map(([id, list]) => (
              <div key={id} className="skill-group">
                <div>
                  {skillDisplayName(id)} +{list.reduce((s, d) => s + num(d.xp_amount), 0)} XP
                </div>
                {list.map((d, i) => {
                  const t = isObj(d.tool_details) ? d.tool_details : {};
                  return (
                    <div key={i} className="small">
                      🔧 {str(d.tool_used) || 'Unknown tool'} +{num(d.xp_amount)} XP {str(d.evidence)}
                      {present(t.query) && <div>Query: "{str(t.query).slice(0, 50)}..."</div>}
                      {present(t.url) && <div>URL: {str(t.url).slice(0, 50)}...</div>}
                      {present(t.prompt) && <div>Prompt: "{str(t.prompt).slice(0, 50)}..."</div>}
                      {present(t.topic) && <div>Topic: {str(t.topic)}</div>}
                    </div>
                  );
                })}
              </div>
            ))}
          </Card>
        );
      })()}

      {affected.length > 0 && (
        <Card title={`🤝 Relationship Progression (${affected.length} evaluated)`} open={!!open.affected} onToggle={() => toggle('affected')}>
          {affected.map(([key, raw]) => {
            const r = isObj(raw) ? raw : {};
            const deltas = isObj(r.deltas) ? Object.entries(r.deltas) : [];
            const moments = Array.isArray(r.key_moments) ? r.key_moments : [];
            const traits = isObj(r.trait_changes) && isObj(r.trait_changes[key]) ? (r.trait_changes[key] as Obj) : null;
            const list = (k: string) => (traits && Array.isArray(traits[k]) ? (traits[k] as unknown[]).map(str) : []);
            const hasTraits = ['assigned', 'strengthened', 'weakened', 'removed'].some((k) => list(k).length > 0);
            return (
              <div key={key} className="relationship-update">
                <div>
                  {key} {counted(num(r.message_count), 'message')}
                </div>
                {Boolean(r.evaluation_summary) && <div>"{str(r.evaluation_summary)}"</div>}
                {deltas.map(([metric, v]) => (
                  <div key={metric} className={tone(num(v))}>
                    {metric}: {signed(num(v), 1)}
                  </div>
                ))}
                {Boolean(r.reasoning) && (
                  <details>
                    <summary>View AI Reasoning</summary>
                    {str(r.reasoning)}
                  </details>
                )}
                {moments.length > 0 && (
                  <details>
                    <summary>Key Moments ({moments.length})</summary>
                    <ul>{moments.map((m, i) => <li key={i}>{str(m)}</li>)}</ul>
                  </details>
                )}
                {hasTraits && (
                  <div className="tag-row">
                    🧬 Trait Changes
                    {list('assigned').map((t) => <span key={`a${t}`} className="tag tone-green">+{t} (NEW)</span>)}
                    {list('strengthened').map((t) => <span key={`s${t}`} className="tag tone-sky">↑{t}</span>)}
                    {list('weakened').map((t) => <span key={`w${t}`} className="tag tone-orange">↓{t}</span>)}
                    {list('removed').map((t) => <span key={`r${t}`} className="tag tone-red"><s>{t}</s></span>)}
                  </div>
                )}
              </div>
            );
          })}
        </Card>
      )}

      <Card title="Block Content" open={!!open.content} onToggle={() => toggle('content')}>
        <BlockContentViewer blockType={type} content={shown} />
      </Card>
    </div>
  );
}
