// The card's two charts; the chart library is loaded with this module, only when the detailed
// metrics are first shown.
import {
  CartesianGrid,
  Legend,
  Line,
  LineChart,
  PolarAngleAxis,
  PolarGrid,
  PolarRadiusAxis,
  Radar,
  RadarChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';
import { round } from '../format';

export interface TrustRadarProps {
  reliability: number;
  honesty: number;
  loyalty: number;
  respect: number;
  expertise: number;
  color?: string;
}

/** The radar's five axes, in drawing order, with their rounded scores. */
export function radarData(p: TrustRadarProps): { axis: string; value: number }[] {
  return [
    { axis: 'Reliability', value: round(p.reliability) },
    { axis: 'Honesty', value: round(p.honesty) },
    { axis: 'Loyalty', value: round(p.loyalty) },
    { axis: 'Respect', value: round(p.respect) },
    { axis: 'Expertise', value: round(p.expertise) },
  ];
}

/** Radius ticks carry labels only between the centre and the rim. */
export const labelledTick = (value: number) => value !== 0 && value !== 100;

function RadiusTick({ x, y, payload }: { x?: number | string; y?: number | string; payload?: { value?: unknown } }) {
  if (!payload || !labelledTick(Number(payload.value))) return <g />;
  return (
    <text x={Number(x ?? 0) + 15} y={y} textAnchor="start" fill="#666" fontSize={9}>
      {String(payload.value)}
    </text>
  );
}

export function TrustRadar(props: TrustRadarProps) {
  const color = props.color ?? '#4A90E2';
  return (
    <ResponsiveContainer width="100%" height={200}>
      <RadarChart data={radarData(props)} outerRadius="80%" startAngle={90} endAngle={-270}>
        <PolarGrid stroke="#333" />
        <PolarAngleAxis dataKey="axis" tick={{ fill: '#888', fontSize: 11 }} />
        <PolarRadiusAxis angle={90} domain={[0, 100]} tickCount={5} tick={RadiusTick} axisLine={false} />
        <Radar name="Relationship" dataKey="value" stroke={color} strokeWidth={2} fill={color} fillOpacity={0.3} isAnimationActive={false} />
      </RadarChart>
    </ResponsiveContainer>
  );
}

export interface TimelinePoint {
  date: string;
  trust: number;
  compatibility: number;
}

export function RelationshipTimelineChart({ data }: { data: TimelinePoint[] }) {
  if (data.length === 0) {
    return (
      <div className="rel-chart-empty">
        <div>📊</div>
        <div>No timeline data available</div>
      </div>
    );
  }
  const axis = { stroke: '#666', tick: { fill: '#888', fontSize: 10 } };
  return (
    <ResponsiveContainer width="100%" height={200}>
      <LineChart data={data} margin={{ top: 5, right: 20, left: 0, bottom: 5 }}>
        <CartesianGrid strokeDasharray="3 3" stroke="#333" />
        <XAxis dataKey="date" {...axis} />
        <YAxis domain={[0, 100]} {...axis} />
        <Tooltip
          contentStyle={{ background: '#1a1a1a', border: '1px solid #333', borderRadius: 8, fontSize: 11, color: '#fff' }}
          labelStyle={{ color: '#fff', fontWeight: 'bold' }}
          itemStyle={{ color: '#fff' }}
        />
        <Legend iconType="line" wrapperStyle={{ fontSize: 11 }} />
        <Line type="monotone" dataKey="trust" name="Trust" stroke="#4CAF50" strokeWidth={2} dot={{ r: 3 }} activeDot={{ r: 5 }} isAnimationActive={false} />
        <Line type="monotone" dataKey="compatibility" name="Compatibility" stroke="#00aaff" strokeWidth={2} dot={{ r: 3 }} activeDot={{ r: 5 }} isAnimationActive={false} />
      </LineChart>
    </ResponsiveContainer>
  );
}

export const ProgressionChart = RelationshipTimelineChart;

/** What the card's detailed part draws with the chart library. */
export default function DetailCharts({ radar, timeline }: { radar: TrustRadarProps; timeline: TimelinePoint[] | null }) {
  return (
    <>
      <div className="rel-section-title">Core Trust Profile</div>
      <TrustRadar {...radar} />
      {timeline && timeline.length > 0 && (
        <>
          <div className="rel-section-title">Relationship Progression</div>
          <RelationshipTimelineChart data={timeline} />
        </>
      )}
    </>
  );
}
