// One velm of the dashboard's grid: a card with three faces the user flips through in turn.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { velmColor } from '../../common/color';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { Velm } from '../../shell/generated/commands';
import { useAuthStore } from '../../shell/AuthStore';
import type { ModelSettingsValues } from '../../shell/slotProps';
import { Slot } from '../../shell/slots';
import type { VelmChanges } from '../DashboardTab';
import { CardChain } from './CardChain';
import { CardFront } from './CardFront';
import { CardVisualizer } from './CardVisualizer';
import { useFeatureApi } from '../../shell/featureApis';

export interface VelmCardProps {
  velm: Velm;
  allVelms: Velm[];
  onEdit: () => void;
  onDelete: () => void;
  onReset?: () => void;
  onSelect: () => void;
  onUpdateConfig: (velmId: string, changes: VelmChanges) => Promise<void>;
  getAvatarPath: (velm: Velm) => string;
  dragHandleProps?: Record<string, unknown>;
  toggleSelection: (velmId: string, toggle: boolean, range: boolean) => void;
  isSelected?: boolean;
}

const NO_PREFERENCES: ModelSettingsValues = {
  modelLocked: false,
  lockedToModel: null,
  revolverMode: false,
  revolverModePool: [],
  autonomousMode: false,
  autonomousModePool: [],
};

export const FLIP_MS = 200;

export function VelmCard(props: VelmCardProps) {
  const { velm, isSelected = false } = props;
  const color = velmColor(velm.favorite_color);
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const { fetchModels } = useFeatureApi('model-catalogue');
  const [face, setFace] = useState(0);
  // The back faces are built when first shown and then kept (an open editor survives a flip):
  // a page of a thousand cards then builds and loads only their fronts.
  const [visited, setVisited] = useState<readonly number[]>([0]);
  const [scale, setScale] = useState(1);
  const [avatarVersion, setAvatarVersion] = useState(() => Date.now());
  const [prefs, setPrefs] = useState<ModelSettingsValues>(NO_PREFERENCES);
  const [prefsLoaded, setPrefsLoaded] = useState(false);
  const [prefsAsked, setPrefsAsked] = useState(0);
  // Mounted from the first opening on, so that the dialog's choices outlive a close.
  const [modelSettingsOpen, setModelSettingsOpen] = useState<boolean | null>(null);
  const [ipfsOpen, setIpfsOpen] = useState(false);
  const flipTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    void fetchModels();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the model list loads once, on mount
  }, []);
  useEffect(() => () => {
    if (flipTimer.current) clearTimeout(flipTimer.current);
  }, []);

  useEffect(() => {
    if (!userId) return;
    let live = true;
    (async () => {
      try {
        const reply = await command('get_model_preferences', { userId, velmId: velm.velm_id, password });
        if (live && reply?.success) {
          setPrefsLoaded(true);
          setPrefs({
            modelLocked: !!reply.model_locked,
            lockedToModel: reply.locked_to ?? null,
            revolverMode: !!reply.revolver_mode,
            revolverModePool: reply.revolver_mode_pool ?? [],
            autonomousMode: !!reply.autonomous_mode,
            autonomousModePool: reply.autonomous_mode_pool ?? [],
          });
        }
      } catch (error) {
        console.error('Failed to load model preferences:', errorText(error));
      }
    })();
    return () => {
      live = false;
    };
  }, [userId, velm.velm_id, password, prefsAsked]);

  const openModelSettings = () => {
    // Preferences that never arrived are asked for again: the dialog saves only stored pools.
    if (!prefsLoaded) setPrefsAsked((n) => n + 1);
    setModelSettingsOpen(true);
  };

  const flip = () => {
    if (scale !== 1) return;
    setScale(0);
    flipTimer.current = setTimeout(() => {
      setFace((f) => {
        const next = (f + 1) % 3;
        setVisited((v) => (v.includes(next) ? v : [...v, next]));
        return next;
      });
      setScale(1);
    }, FLIP_MS);
  };

  const onFrontClick = (event: MouseEvent) => props.toggleSelection(velm.velm_id, event.ctrlKey || event.metaKey, event.shiftKey);
  const ring = prefs.autonomousMode
    ? 'inset 0 0 0 4px rgba(168, 85, 247, 0.8), 0 0 20px rgba(168, 85, 247, 0.5)'
    : prefs.revolverMode
      ? 'inset 0 0 0 4px rgba(34, 197, 94, 0.8), 0 0 20px rgba(34, 197, 94, 0.5)'
      : undefined;
  const faceClass = (n: number) => `velm-card-face glass-card${face === n ? ' is-current' : ''}`;

  return (
    <div
      className={`velm-card-frame${isSelected ? ' is-selected' : ''}`}
      data-velm-id={velm.velm_id}
      data-face={face}
      style={isSelected ? { outline: `3px solid ${color}`, outlineOffset: 2, boxShadow: `0 0 25px ${color}70` } : undefined}
    >
      <div className="velm-card" style={{ transform: `scaleX(${scale})` }}>
        <div className={faceClass(0)} style={{ boxShadow: ring }} onClick={onFrontClick} aria-hidden={face !== 0} inert={face !== 0}>
          <CardFront
            velm={velm}
            avatarSrc={`${props.getAvatarPath(velm)}?v=${avatarVersion}`}
            onFlip={flip}
            onSelect={props.onSelect}
            onReset={props.onReset}
            onDelete={props.onDelete}
            onOpenIpfs={() => setIpfsOpen(true)}
            onOpenModelSettings={openModelSettings}
            onUpdateConfig={props.onUpdateConfig}
            dragHandleProps={props.dragHandleProps}
            modelHighlighted={prefs.modelLocked || prefs.revolverMode}
          />
        </div>
        <div className={faceClass(1)} aria-hidden={face !== 1} inert={face !== 1}>
          {visited.includes(1) && (
          <CardChain
            velm={velm}
            allVelms={props.allVelms}
            shown={face === 1}
            userId={userId}
            password={password}
            onFlip={flip}
            onAvatarChanged={() => setAvatarVersion(Date.now())}
          />
          )}
        </div>
        <div className={faceClass(2)} aria-hidden={face !== 2} inert={face !== 2}>
          {visited.includes(2) && <CardVisualizer velm={velm} userId={userId} password={password} onFlip={flip} />}
        </div>
      </div>
      {modelSettingsOpen !== null && (
        <Slot
          name="model-settings-dialog"
          isOpen={modelSettingsOpen}
          velmId={velm.velm_id}
          velmName={velm.name}
          currentModel={velm.ai_model}
          {...prefs}
          poolsLoaded={prefsLoaded}
          onClose={() => setModelSettingsOpen(false)}
          onUpdate={({ modelMode: _mode, ...values }) => setPrefs(values)}
        />
      )}
      {ipfsOpen && <Slot name="velm-ipfs-backup-dialog" velmId={velm.velm_id} velmName={velm.name} onClose={() => setIpfsOpen(false)} />}
    </div>
  );
}
