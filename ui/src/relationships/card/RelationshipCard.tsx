// The card of one relationship: its header, and when opened its scores, traits, clearance and
// detailed metrics.
import { lazy, Suspense } from 'react';
import type { ClearanceProfileData, Relationship, TraitDefinitionData, Velm } from '../../shell/generated/commands';
import { capitalize, cardKey, displayName, formatDate, formatDuration, formatResponseTime, nameColor, round, wholeId } from '../format';
import { metricGroups, statusIcon } from '../tables';
import type { TimelinePoint } from './Charts';
import { ClearanceSelector } from './ClearanceSelector';
import { MetricBar, MetricGroup } from './Metrics';
import { RelationshipTraitsSection } from './Traits';

const DetailCharts = lazy(() => import('./Charts'));

export interface RelationshipCardProps {
  relationship: Relationship;
  index: number;
  velms: Velm[];
  userId: string;
  password: string | null;
  timeline: TimelinePoint[] | null;
  profiles: Record<string, ClearanceProfileData>;
  traitDefinitions: Record<string, TraitDefinitionData>;
  velmId: string;
  expanded: boolean;
  detailed: boolean;
  onToggleExpand(key: string): void;
  onToggleDetailed(key: string): void;
  onClearanceChange(entityId: string, profile: string): void;
  onTraitOverride(entityId: string, trait: string, visible: boolean): void;
  onOpenOverrides(entityId: string): void;
  /** Seconds since 1970; the clock by default. */
  now?: number;
}

export function RelationshipCard(p: RelationshipCardProps) {
  const r = p.relationship;
  const key = cardKey(r.entity_id, p.index);
  const isYou = r.entity_id === p.userId;
  const color = nameColor(r, p.velms);
  const now = p.now ?? Math.floor(Date.now() / 1000);
  const noPassword = !p.password;
  const groups = metricGroups(r);
  return (
    <div className={`rel-card${isYou ? ' is-you' : ''}`} data-entity={r.entity_id}>
      <button type="button" className="rel-card-head" onClick={() => p.onToggleExpand(key)} aria-expanded={p.expanded}>
        <span className="rel-card-icon">{statusIcon(r.status)}</span>
        <span className="rel-card-name" style={color ? { color } : undefined} title={wholeId(r, p.velms)}>
          {displayName(r, p.velms)}
        </span>
        {isYou && <span className="rel-you">👤 You</span>}
        <span className="rel-card-caret">{p.expanded ? '▼' : '▶'}</span>
      </button>
      {p.expanded && (
        <div className="rel-card-body">
          <div className="rel-metric-line"><span>Overall Trust:</span><span>{round(r.trust)}/100</span></div>
          <MetricBar value={r.trust} color="#4CAF50" />
          <div className="rel-metric-line"><span>Compatibility:</span><span>{round(r.compatibility)}/100</span></div>
          <MetricBar value={r.compatibility} color="#00aaff" />
          {r.is_best_friend === true && <div className="rel-best">⭐ Best Friend</div>}
          {isYou ? (
            <div>
              <div className="rel-section-title">🧬 Role</div>
              <span className="rel-owner-badge">👑 Owner</span>
            </div>
          ) : (
            <RelationshipTraitsSection
              entityId={r.entity_id}
              traitScores={r.trait_scores ?? {}}
              traitDefinitions={p.traitDefinitions}
              manualOverrides={r.manual_trait_overrides ?? {}}
              velmId={p.velmId}
              userId={p.userId}
              password={p.password ?? ''}
              onTraitOverride={(trait, visible) => p.onTraitOverride(r.entity_id, trait, visible)}
              disabled={noPassword}
              maxDisplay={6}
            />
          )}
          <ClearanceSelector
            entityId={r.entity_id}
            currentProfile={r.clearance_profile}
            profiles={p.profiles}
            velmId={p.velmId}
            userId={p.userId}
            password={p.password ?? ''}
            onClearanceChange={(profile) => p.onClearanceChange(r.entity_id, profile)}
            onOpenAdvanced={() => p.onOpenOverrides(r.entity_id)}
            disabled={noPassword}
          />
          {r.clearance_field_grants.length > 0 && <div className="rel-grants">+ Extra access: {r.clearance_field_grants.join(', ')}</div>}
          {r.clearance_field_denials.length > 0 && <div className="rel-denials">- Restricted: {r.clearance_field_denials.join(', ')}</div>}
          <button type="button" className="rel-detail-toggle" onClick={() => p.onToggleDetailed(key)}>
            {p.detailed ? 'Hide Detailed Metrics' : 'Show Detailed Metrics'}
          </button>
          {p.detailed && (
            <div className="rel-detail">
              <Suspense fallback={<div className="rel-muted">Loading charts...</div>}>
                <DetailCharts
                  radar={{ reliability: r.reliability, honesty: r.honesty, loyalty: r.loyalty, respect: r.respect, expertise: r.expertise, color: color ?? '#4A90E2' }}
                  timeline={p.timeline}
                />
              </Suspense>
              {groups.map((g) => (
                <MetricGroup key={g.id} title={g.title} icon={g.icon} metrics={g.metrics} />
              ))}
              <div className="rel-section-title">💬 Communication & Stats</div>
              <div className="rel-stats">
                <span>Sent: {r.messages_sent}</span>
                <span>Received: {r.messages_received}</span>
                <span className="rel-ok">Success: {r.collaborations_successful}</span>
                <span className="rel-bad">Failed: {r.collaborations_failed}</span>
              </div>
              <div className="rel-section-title">📊 Insights</div>
              <div className="rel-insights">
                <div>Duration: {formatDuration(r.first_contact, now)}</div>
                <div>First Contact: {formatDate(r.first_contact)}</div>
                <div>Last Interaction: {formatDate(r.last_interaction)}</div>
                {(r.interaction_frequency_per_day ?? 0) > 0 && <div>Daily Interactions: {(r.interaction_frequency_per_day ?? 0).toFixed(1)}</div>}
                {(r.response_time_avg ?? 0) > 0 && <div>Avg Response: {formatResponseTime(r.response_time_avg)}</div>}
                {r.communication_style && r.communication_style !== 'unknown' && <div>Style: {capitalize(r.communication_style)}</div>}
              </div>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
