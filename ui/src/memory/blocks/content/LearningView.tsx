import { first, str, type Obj } from './values';

const LEARNING: Record<string, [string, string]> = {
  fact: ['📝', 'blue'],
  procedure: ['📋', 'green'],
  synthesis: ['🔗', 'purple'],
  insight: ['💡', 'yellow'],
  pattern: ['🔄', 'cyan'],
  relationship: ['👥', 'pink'],
  threat: ['⚠️', 'red'],
  trust: ['🤝', 'emerald'],
};

export function LearningView({ c }: { c: Obj }) {
  const type = str(c.learning_type) || 'unknown';
  const [icon, colour] = LEARNING[type] ?? ['📚', 'blue'];
  const text =
    type === 'fact' || type === 'procedure' || type === 'synthesis' || type === 'insight' || type === 'pattern'
      ? str(c[type])
      : type === 'relationship'
        ? str(c.relationship_description)
        : type === 'threat'
          ? str(first(c, 'threat_description', 'threat_type'))
          : type === 'trust'
            ? str(c.trust_description)
            : JSON.stringify(c);
  return (
    <div className={`bc-box tone-box-${colour}`}>
      <div className="bc-head">
        {icon} {`${type.replace('_', ' ')} learned`.toUpperCase()}
      </div>
      {c.confidence !== undefined && <div className="small">{str(c.confidence)}% confidence</div>}
      <p className="bc-text">{text}</p>
      {type === 'threat' && c.severity !== undefined && (
        <div className="bc-box tone-box-red">
          ⚠️ Severity: {str(c.severity)}
          {Boolean(c.threat_type) && ` Type: ${str(c.threat_type)}`}
        </div>
      )}
      {(c.source_block !== undefined || Boolean(c.source_category)) && (
        <div className="small muted">
          Source: Block #{str(c.source_block)}
          {Boolean(c.source_block_type) && ` (${str(c.source_block_type)})`}
          {Boolean(c.source_category) && ` • Category: ${str(c.source_category)}`}
        </div>
      )}
    </div>
  );
}
