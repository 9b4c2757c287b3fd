// One score as a bar, and a collapsible group of scores with their average.
import { useState } from 'react';
import { average, round } from '../format';
import type { Metric } from '../tables';

export function MetricBar({ value, color }: { value: number; color: string }) {
  const width = Math.max(0, Math.min(100, value));
  return (
    <div className="rel-metric-track">
      <div className="rel-metric-fill" data-testid="metric-fill" style={{ width: `${width}%`, background: color }} />
    </div>
  );
}

export function MetricGroup({ title, icon, metrics, defaultExpanded = false }: { title: string; icon: string; metrics: Metric[]; defaultExpanded?: boolean }) {
  const [open, setOpen] = useState(defaultExpanded);
  if (metrics.length === 0) return null;
  return (
    <div className="rel-metric-group">
      <button type="button" className="rel-metric-head" onClick={() => setOpen((o) => !o)} aria-expanded={open}>
        <span>
          {icon} <b>{title}</b> ({metrics.length})
        </span>
        <span>
          {!open && <span className="rel-metric-avg">avg: {average(metrics.map((m) => m.value))}</span>}
          <span className={`rel-metric-caret${open ? ' is-open' : ''}`}>▼</span>
        </span>
      </button>
      {open &&
        metrics.map((m) => (
          <div key={m.key} className="rel-metric-row">
            <div className="rel-metric-line">
              <span>{m.label}:</span>
              <span>{round(m.value)}/100</span>
            </div>
            <MetricBar value={m.value} color={m.color} />
          </div>
        ))}
    </div>
  );
}
