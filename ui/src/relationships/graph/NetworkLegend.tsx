// The network view's legend: what a node's size, border and background and a line's width say.
const LEGEND_CLEARANCE: [string, string][] = [
  ['2px solid #ff69b4', '👨👩👧👦 Complete'],
  ['2px solid #00ff88', '💫 Full'],
  ['2px solid #00cc66', '🔒 Extended'],
  ['2px solid #ffaa00', '🎉 Standard'],
  ['2px solid #4a90e2', '💼 Limited'],
  ['2px solid #888', '🌐 Minimal'],
  ['2px dashed #666', '🚫 None'],
];
const LEGEND_GLOW: Record<string, string> = { '👨👩👧👦 Complete': '0 0 4px #ff69b4', '💫 Full': '0 0 4px #00ff88' };
const LEGEND_STATUS: [string, string][] = [
  ['#ff69b4', '💖 Best Friend'],
  ['#ff1493', '💕 Close Friend'],
  ['#00ff88', '💚 Friend'],
  ['#ffaa00', '👋 Acquaintance'],
  ['#888888', '🤝 Stranger'],
];

export function NetworkLegend() {
  return (
    <>
      <div className="network-legend-head">Node Size</div>
      <div>Trust + Friendship</div>
      <div className="network-legend-head">Connection Width</div>
      <div>Message Count</div>
      <div className="network-legend-head">Clearance (Border)</div>
      {LEGEND_CLEARANCE.map(([border, text]) => (
        <div key={text} className="network-legend-row">
          <span className="network-legend-box" style={{ border, boxShadow: LEGEND_GLOW[text] }} />
          {text}
        </div>
      ))}
      <div className="network-legend-head">Status (Background)</div>
      {LEGEND_STATUS.map(([color, text]) => (
        <div key={text} className="network-legend-row">
          <span className="network-legend-dot" style={{ background: color }} />
          {text}
        </div>
      ))}
      <div className="network-legend-head">Animated Lines</div>
      <div>High Activity (&gt;1/day)</div>
    </>
  );
}
