import { useEffect, useState } from 'react';
import { formatXP } from '../skills/formatXP';
import { CelebrationConfetti } from './Confetti';
import { useCelebration, type Celebrated, type LevelUpEvent, type MilestoneEvent, type SkillUnlockEvent, type XPGainEvent } from './CelebrationProvider';
import { useCelebrationSounds } from './sounds';
import { useLeaving } from './useLeaving';
import './celebrations.css';

const KIND_SIGN: Record<string, string> = { sun: '☀️', planet: '🪐', moon: '🌙' };

interface Shown<T> {
  event: Celebrated<T>;
  /** Playing its leave animation: no longer in its queue, not clickable. */
  leaving: boolean;
  onDismiss: () => void;
}

const leaveClass = (leaving: boolean) => (leaving ? ' is-leaving' : '');

function XPGainToast({ event, leaving, onDismiss }: Shown<XPGainEvent>) {
  const { playXPGainSound } = useCelebrationSounds();
  useEffect(() => playXPGainSound(), [playXPGainSound]);
  const p = event.maxXP ? Math.min(100, (event.newXP / event.maxXP) * 100) : 0;
  const from = event.maxXP ? Math.max(0, p - (event.xpAmount / event.maxXP) * 100) : 0;
  const [fill, setFill] = useState(from);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setFill(p));
    return () => cancelAnimationFrame(frame);
  }, [p]);
  const levelUp = !!event.previousLevel && !!event.newLevel && event.newLevel > event.previousLevel;
  return (
    <div className={`xp-toast${leaveClass(leaving)}`} role="status" onClick={onDismiss} style={{ borderColor: event.categoryColor, background: `${event.categoryColor}22` }}>
      <div className="xp-toast-head">
        <span>{event.skillIcon}</span>
        <span className="xp-toast-name">{event.skillName}</span>
        {levelUp && <span className="xp-toast-badge">Level Up!</span>}
      </div>
      <div>
        <span className="xp-toast-plus" style={{ color: event.categoryColor }}>+{formatXP(event.xpAmount)} XP</span>{' '}
        <span className="xp-toast-total">({formatXP(event.newXP)}/{event.maxXP})</span>
      </div>
      <div className="xp-toast-bar"><div style={{ width: `${fill}%`, background: event.categoryColor }} /></div>
    </div>
  );
}

function SkillUnlockCard({ event, leaving, onDismiss }: Shown<SkillUnlockEvent>) {
  const { playUnlockSound } = useCelebrationSounds();
  useEffect(() => playUnlockSound(), [playUnlockSound]);
  return (
    <div className={`unlock-card${leaveClass(leaving)}`} role="status" onClick={onDismiss} style={{ borderColor: event.categoryColor }}>
      <div className="unlock-burst" aria-hidden="true">🔓</div>
      <div className="unlock-title" style={{ color: event.categoryColor }}>{KIND_SIGN[event.nodeType] ?? ''} Skill Unlocked!</div>
      <div className="unlock-name"><span className="unlock-icon">{event.skillIcon}</span> {event.skillName} <span className="unlock-sparkle">✨</span></div>
      {event.parentSkillName && <div className="unlock-from">Unlocked from {event.parentSkillName}</div>}
      <div className="unlock-timer" style={{ background: event.categoryColor }} />
    </div>
  );
}

const LEVEL_UP_LOOK: Record<string, { size: string; title: string; subtitle: string; glow: number }> = {
  sun: { size: 'is-sun', title: 'SUN LEVEL UP!', subtitle: 'Major milestone achieved!', glow: 150 },
  planet: { size: 'is-planet', title: 'PLANET LEVEL UP!', subtitle: 'Great progress!', glow: 100 },
  moon: { size: 'is-moon', title: 'MOON LEVEL UP!', subtitle: 'Keep it up!', glow: 60 },
};
// Any other kind of node gets the planet's look.
const OTHER_LOOK = { size: 'is-planet', title: 'LEVEL UP!', subtitle: 'Great progress!', glow: 100 };

function LevelUpModal({ event, confetti, onDismiss }: { event: Celebrated<LevelUpEvent>; confetti: boolean; onDismiss: () => void }) {
  const { playLevelUpSound, playMasterySound } = useCelebrationSounds();
  useEffect(() => (event.maxedOut ? playMasterySound() : playLevelUpSound()), [event.maxedOut, playLevelUpSound, playMasterySound]);
  const look = LEVEL_UP_LOOK[event.nodeType] ?? OTHER_LOOK;
  const color = event.categoryColor;
  return (
    <div className="levelup-backdrop" onClick={onDismiss}>
      {confetti && <CelebrationConfetti color={color} />}
      <div
        className="levelup-card"
        role="dialog"
        aria-label={event.maxedOut ? 'MASTERY ACHIEVED!' : look.title}
        onClick={(e) => e.stopPropagation()}
        style={{ borderColor: color, background: `${color}22`, boxShadow: `0 0 ${look.glow}px ${color}` }}
      >
        <div className="levelup-spin" style={{ background: `conic-gradient(from 0deg, ${color}00, ${color}55, ${color}00)` }} />
        <div className={`levelup-icon ${look.size}`} style={{ filter: `drop-shadow(0 0 20px ${color})` }}>{event.skillIcon}</div>
        <h2 className="levelup-step s1" style={{ color }}>{event.maxedOut ? 'MASTERY ACHIEVED!' : look.title}</h2>
        <div className="levelup-step s2 levelup-name">{event.skillName}</div>
        <div className="levelup-step s3 levelup-level">{event.maxedOut ? '100' : `Level ${event.newLevel}`}</div>
        <div className="levelup-step s4">{event.maxedOut ? 'You have mastered this skill!' : look.subtitle}</div>
        {event.maxedOut && <div className="levelup-step s5 levelup-master">🏆 MASTER</div>}
        <button type="button" className="glass-button glass-button-primary levelup-step s6" onClick={onDismiss}>
          {event.maxedOut ? 'Celebrate!' : 'Continue'}
        </button>
      </div>
    </div>
  );
}

function MilestoneCard({ event, leaving, onDismiss }: Shown<MilestoneEvent>) {
  const { playMilestoneSound } = useCelebrationSounds();
  useEffect(() => playMilestoneSound(), [playMilestoneSound]);
  return (
    <div className={`milestone-backdrop${leaveClass(leaving)}`} onClick={onDismiss}>
      <div className={`milestone-card${leaveClass(leaving)}`} role="dialog" aria-label={event.title} onClick={onDismiss}>
        <div className="milestone-icon">{event.icon}</div>
        <h2>{event.title}</h2>
        <p>{event.description}</p>
        <div className="milestone-hint">Click to dismiss</div>
      </div>
    </div>
  );
}

/** Draws the queued celebrations over the whole interface. */
export function CelebrationOverlay() {
  const c = useCelebration();
  const { settings } = c;
  const [currentId, setCurrentId] = useState<string | null>(null);
  const current = c.levelUps.find((r) => r.id === currentId) ?? null;
  const toasts = useLeaving(settings.xpToasts ? c.xpGains.slice(-5) : []);
  const unlocks = useLeaving(settings.unlockAnimations ? c.skillUnlocks.slice(-3) : []);
  const milestones = useLeaving(c.milestones.slice(0, 1));
  useEffect(() => {
    if (!current && c.levelUps.length > 0) setCurrentId(c.levelUps[0].id);
  }, [current, c.levelUps]);
  if (!settings.enabled) return null;
  return (
    <div className={`celebration-overlay${settings.reducedMotion ? ' is-reduced' : ''}`}>
      {toasts.length > 0 && (
        <div className="xp-toast-stack">
          {toasts.map(({ item: e, leaving }) => (
            <XPGainToast key={e.id} event={e} leaving={leaving} onDismiss={() => c.dismissXPGain(e.id)} />
          ))}
        </div>
      )}
      {unlocks.length > 0 && (
        <div className="unlock-stack">
          {unlocks.map(({ item: e, leaving }) => (
            <SkillUnlockCard key={e.id} event={e} leaving={leaving} onDismiss={() => c.dismissSkillUnlock(e.id)} />
          ))}
        </div>
      )}
      {settings.levelUpModals && current && (
        <LevelUpModal
          key={current.id}
          event={current}
          confetti={settings.confetti && !settings.reducedMotion}
          onDismiss={() => {
            c.dismissLevelUp(current.id);
            setCurrentId(null);
          }}
        />
      )}
      {milestones.map(({ item: e, leaving }) => (
        <MilestoneCard key={e.id} event={e} leaving={leaving} onDismiss={() => c.dismissMilestone(e.id)} />
      ))}
    </div>
  );
}
