import type { ContextMood } from '../../../shell/generated/commands';
import { capitalizeWords, localDateTime, moodEmoji as moodOf } from '../format';
import { LevelBar } from './parts';

export function MoodView({ data }: { data?: ContextMood }) {
  const d = data ?? {};
  const mood = d.current_mood;
  return (
    <div className="mood">
      <div className="mood-head">
        <span className="mood-emoji">{moodOf(mood)}</span> <span>{mood ? capitalizeWords(mood) : 'Neutral'}</span>
      </div>
      <LevelBar label="Energy Level" level={d.energy_level} />
      <LevelBar label="Stress Level" level={d.stress_level} />
      {d.last_update !== undefined && d.last_update !== null && (
        <p className="muted">Last updated: {localDateTime(d.last_update)}</p>
      )}
    </div>
  );
}
