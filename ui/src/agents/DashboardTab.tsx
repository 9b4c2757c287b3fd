import { useEffect, useMemo, useState } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { GlassButton } from '../common/GlassButton';
import { Placeholder } from '../common/Placeholder';
import { useTabStore } from '../shell/TabStore';
import { moveVelm, orderVelms, useVelmOrderStore } from '../shell/VelmOrderStore';
import { velmColor } from '../common/color';
import type { Velm } from '../shell/generated/commands';

export interface VelmChanges {
  ai_model?: string;
  voice_model?: string;
  favorite_color?: string;
  tts_enabled?: boolean;
  evaluation_model?: string;
}

export interface DashboardTabProps {
  velms: Velm[];
  onCreateVelm: () => void;
  onEditVelm: (velm: Velm) => void;
  onDeleteVelm: (velm: Velm) => void;
  onUpdateVelm: (velmId: string, changes: VelmChanges) => Promise<void>;
}

/**
 * Stand-in for the dashboard: lists the velms in the user's stored order, lets them be
 * rearranged by dragging one onto another, and offers the create, open and delete actions.
 */
export function DashboardTab({ velms, onCreateVelm, onEditVelm, onDeleteVelm, onUpdateVelm }: DashboardTabProps) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const stored = useVelmOrderStore((s) => s.orderByUser[userId]);
  const setVelmOrder = useVelmOrderStore((s) => s.setVelmOrder);
  const switchTabAndSelect = useTabStore((s) => s.switchTabAndSelect);
  const [dragged, setDragged] = useState<string | null>(null);

  const ordered = useMemo(() => orderVelms(velms, stored ?? []), [velms, stored]);

  // With no stored order, the loaded order becomes the user's order as soon as there is one.
  useEffect(() => {
    if (userId && (stored ?? []).length === 0 && velms.length > 0) {
      setVelmOrder(userId, velms.map((v) => v.velm_id));
    }
  }, [userId, stored, velms, setVelmOrder]);

  const drop = (targetId: string) => {
    if (!dragged || !userId) return;
    const next = moveVelm(ordered.map((v) => v.velm_id), dragged, targetId);
    setVelmOrder(userId, next);
    setDragged(null);
  };

  return (
    <Placeholder name="DashboardTab" inputs={{ velms: ordered, onEditVelm, onUpdateVelm }}>
      <div className="placeholder-actions">
        <GlassButton size="sm" onClick={onCreateVelm}>
          + New Velm
        </GlassButton>
      </div>
      <ol className="dashboard-order" aria-label="Velm order">
        {ordered.map((velm) => (
          <li
            key={velm.velm_id}
            className={`dashboard-order-item glass-card${dragged === velm.velm_id ? ' is-dragged' : ''}`}
            data-velm-id={velm.velm_id}
            draggable
            style={{ borderLeftColor: velmColor(velm.favorite_color) }}
            onDragStart={(event) => {
              event.dataTransfer.setData('text/plain', velm.velm_id);
              event.dataTransfer.effectAllowed = 'move';
              setDragged(velm.velm_id);
            }}
            onDragEnd={() => setDragged(null)}
            onDragOver={(event) => {
              event.preventDefault();
              event.dataTransfer.dropEffect = 'move';
            }}
            onDrop={(event) => {
              event.preventDefault();
              drop(velm.velm_id);
            }}
          >
            <span className="dashboard-order-name">{velm.name}</span>
            <span className="dashboard-order-actions">
              <GlassButton size="sm" variant="ghost" onClick={() => switchTabAndSelect('dashboard', velm.velm_id)}>
                Open
              </GlassButton>
              <GlassButton size="sm" variant="danger" onClick={() => onDeleteVelm(velm)}>
                Delete
              </GlassButton>
            </span>
          </li>
        ))}
      </ol>
    </Placeholder>
  );
}
