// "Model Mode:" and a pill with the selected velm's mode, read from its stored switches and kept
// current by the settings dialog's "model-mode-changed".
import { useEffect, useState } from 'react';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { isUnreadablePayload } from '../shell/events';
import { useShellEvent } from '../shell/useShellEvent';
import type { ModelModeBadgeProps } from '../shell/slotProps';
import './models.css';

export type { ModelModeBadgeProps };

const PILLS: Record<string, { glyph: string; label: string }> = {
  revolver: { glyph: '🎰', label: 'Revolver' },
  autonomous: { glyph: '🤖', label: 'Autonomous' },
  manual: { glyph: '🔒', label: 'Manual' },
};

/** The velm's mode: fetched when the velm, user or password changes; followed through its event. */
export function useModelMode(velmId: string | null, userId: string, password: string): string {
  const [mode, setMode] = useState('manual');
  useEffect(() => {
    if (!velmId || !userId || !password) {
      setMode('manual');
      return;
    }
    let live = true;
    command('get_model_preferences', { userId, velmId, password }).then(
      (reply) => {
        if (!live || !reply.success) return;
        setMode(reply.revolver_mode ? 'revolver' : reply.autonomous_mode ? 'autonomous' : 'manual');
      },
      (error) => {
        console.error('Failed to fetch model mode:', errorText(error));
        if (live) setMode('manual');
      },
    );
    return () => {
      live = false;
    };
  }, [velmId, userId, password]);
  useShellEvent(velmId ? 'model-mode-changed' : null, (payload) => {
    if (!isUnreadablePayload(payload) && payload.velmId === velmId && typeof payload.modelMode === 'string') setMode(payload.modelMode);
  });
  return mode;
}

export function ModelModeBadge({ velmId, userId, password }: ModelModeBadgeProps) {
  const mode = useModelMode(velmId, userId, password);
  if (!velmId) return null;
  const pill = PILLS[mode] ?? PILLS.manual;
  const tone = PILLS[mode] ? mode : 'manual';
  return (
    <span className="model-mode-badge" data-mode={tone}>
      <span className="model-mode-badge-label">Model Mode:</span>
      <span className={`model-mode-pill is-${tone}`}>
        {pill.glyph} {pill.label}
      </span>
    </span>
  );
}
