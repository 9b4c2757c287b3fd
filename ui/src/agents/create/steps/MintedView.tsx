// The success view after a mint: confetti, the new velm's card and "Done".
import { useMemo } from 'react';
import { GlassButton } from '../../../common/GlassButton';
import { Dialog } from '../../../common/Dialog';
import { firstControl } from '../../../common/focus';
import { GlassCard } from '../../../common/GlassCard';
import { convertFileSrc } from '../../../shell/bridge';
import { getModelLabel } from '../../../common/velmLabels';
import { creationProviderLabel } from '../tables';
import { voiceLabel } from '../../../common/voiceLabel';
import { useFeatureApi } from '../../../shell/featureApis';
import type { CreateVelmForm } from '../createState';

const CELEBRATION = ['✨', '🎉', '🎊', '⭐', '💫', '🌟'];

/** The first control of the velm's card (or row) on the dashboard (not its entry in the roster beside it). */
const cardOf = (velmId: string) => () => {
  if (!velmId) return null;
  const pane = '[data-pane="velms"]';
  for (const el of document.querySelectorAll<HTMLElement>(`${pane} [data-sortable-id], ${pane} [data-velm-id]`)) {
    if ((el.dataset.sortableId ?? el.dataset.velmId) !== velmId) continue;
    const control = firstControl(el);
    if (control) return control;
  }
  return null;
};

export function MintedView({ form, velmId = '', onDone }: { form: CreateVelmForm; velmId?: string; onDone: () => void }) {
  const celebration = useMemo(
    () =>
      Array.from({ length: 20 }, () => ({
        emoji: CELEBRATION[Math.floor(Math.random() * CELEBRATION.length)],
        left: Math.random() * 100,
        top: Math.random() * 100,
        delay: Math.random() * 2,
        duration: 1 + Math.random() * 2,
        size: 12 + Math.random() * 16,
      })),
    [],
  );
  const library = useFeatureApi('voice-library');
  return (
    <Dialog className="create-overlay" label="Velm Minted!" onClose={onDone} focusAfter={cardOf(velmId)}>
      <GlassCard className="create-card create-success">
        <div className="create-confetti-layer" aria-hidden="true">
          {celebration.map((c, i) => (
            <span
              key={i}
              className="create-confetti"
              style={{ left: `${c.left}%`, top: `${c.top}%`, animationDelay: `${c.delay}s`, animationDuration: `${c.duration}s`, fontSize: c.size }}
            >
              {c.emoji}
            </span>
          ))}
        </div>
        <div className="create-success-icon">🎉</div>
        <h2>Velm Minted!</h2>
        <p>
          Welcome to the world, <strong>{form.name}</strong>!
        </p>
        <div
          className="create-success-card"
          style={{
            background: `linear-gradient(135deg, ${form.favoriteColor}22, transparent)`,
            border: `2px solid ${form.favoriteColor}66`,
            boxShadow: `0 0 30px ${form.favoriteColor}33`,
          }}
        >
          <div className="create-success-avatar" style={{ borderColor: form.favoriteColor, boxShadow: `0 0 20px ${form.favoriteColor}` }}>
            {form.avatarFile ? <img src={convertFileSrc(form.avatarFile)} alt={form.name} /> : form.generateAvatar ? '✨' : '🤖'}
          </div>
          <div className="create-success-lines">
            <div className="create-success-name">{form.name}</div>
            <div>
              AI: {creationProviderLabel(form.aiProvider)} / {getModelLabel(form.aiModel)}
            </div>
            <div>Voice: {voiceLabel(form.voiceModel, library)}</div>
          </div>
        </div>
        <div className="create-badge">
          <img src="/bitcoin_cash_logo.svg" alt="BCH" /> NFT Minted on Bitcoin Cash
        </div>
        <p>Your new Velm is ready to chat! Their identity is now permanently recorded on the blockchain.</p>
        <GlassButton onClick={onDone}>Done</GlassButton>
      </GlassCard>
    </Dialog>
  );
}
