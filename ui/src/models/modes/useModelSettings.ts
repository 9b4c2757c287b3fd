// The state of a velm's model settings dialog: exactly one of three modes on, the two pool
// selections built from the stored pools and the catalogue, and the five-step save.
import { useEffect, useRef, useState } from 'react';
import { modelModeName, type ModelModeName } from '../../common/modelNames';
import { emit, errorText } from '../../shell/bridge';
import { useChainState } from '../../shell/chainState';
import { command } from '../../shell/commands';
import { useModelsStore } from '../ModelsStore';
import type { ModelSettingsDialogProps, ModelSettingsSaved } from '../../shell/slotProps';
import { buildSelection, offeredProviders, withoutHiddenKeys } from './pools';

export type Mode = ModelModeName;

/** The mode the stored flags stand for: autonomous wins over revolver, manual when neither. */
export const modeOf = (revolver: boolean, autonomous: boolean): Mode => modelModeName(autonomous, revolver);

/** The mode after a click on a mode's switch. */
export function clickMode(current: Mode, clicked: Mode): Mode {
  if (clicked === 'manual') return 'manual';
  return current === clicked ? 'manual' : clicked;
}

interface Args extends Pick<
  ModelSettingsDialogProps,
  'isOpen' | 'velmId' | 'currentModel' | 'modelLocked' | 'revolverMode' | 'revolverModePool' | 'autonomousMode' | 'autonomousModePool'
> {
  userId: string | null;
  password: string | null;
  poolsLoaded: boolean;
  onUpdate: (values: ModelSettingsSaved) => void;
  onClose: () => void;
}

export function useModelSettings(a: Args) {
  const catalogue = useModelsStore();
  const chain = useChainState();
  const [mode, setMode] = useState<Mode>(() => modeOf(a.revolverMode, a.autonomousMode));
  // The configured providers of the last successful load (null: none has succeeded yet).
  const [configured, setConfigured] = useState<string[] | null>(null);
  const [providersLoading, setProvidersLoading] = useState(false);
  const [revolver, setRevolver] = useState<string[]>([]);
  const [autonomous, setAutonomous] = useState<string[]>([]);
  const [built, setBuilt] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  // The switches follow the stored flags, again on every opening and closing.
  useEffect(() => {
    setMode(modeOf(a.revolverMode, a.autonomousMode));
  }, [a.isOpen, a.modelLocked, a.revolverMode, a.autonomousMode]);

  useEffect(() => {
    if (!a.isOpen) return;
    setError(null);
    void catalogue.fetchModels();
    if (!a.userId || a.password === null) return;
    setProvidersLoading(true);
    command('get_configured_api_keys', { userId: a.userId, password: a.password })
      .then(
        (reply) => live.current && setConfigured(withoutHiddenKeys(reply.providers)),
        (e) => console.error('Failed to load configured providers:', errorText(e)),
      )
      .finally(() => live.current && setProvidersLoading(false));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the providers load again only when the dialog opens or the account changes
  }, [a.isOpen, a.userId, a.password]);

  const offered = offeredProviders(configured ?? [], catalogue.models);
  const ready = catalogue.isLoaded && configured !== null;

  // A build replaces the whole selection; it waits for the catalogue and a provider list. With no
  // configured provider at all it still builds, so stored models of the local server show ticked.
  useEffect(() => {
    if (!ready) return;
    setRevolver(buildSelection(a.revolverModePool, offered, catalogue.models));
    setBuilt(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- offered is derived from configured, which is listed
  }, [ready, catalogue.models, configured, a.revolverModePool]);
  useEffect(() => {
    if (!ready) return;
    setAutonomous(buildSelection(a.autonomousModePool, offered, catalogue.models));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- offered is derived from configured, which is listed
  }, [ready, catalogue.models, configured, a.autonomousModePool]);

  const loading = !catalogue.isLoaded || providersLoading;
  // Saving before the stored pools and the catalogue are in would send pools that widen the velm's.
  const canSave = !!a.userId && a.password !== null && !loading && built && a.poolsLoaded && !saving;

  const toggleExpanded = (provider: string) =>
    setExpanded((prev) => {
      const next = new Set(prev);
      if (next.has(provider)) next.delete(provider);
      else next.add(provider);
      return next;
    });

  const save = async () => {
    if (!canSave || !a.userId || a.password === null) return;
    const base = { userId: a.userId, velmId: a.velmId, password: a.password };
    const saved: ModelSettingsSaved = {
      modelLocked: mode === 'manual',
      lockedToModel: mode === 'manual' ? a.currentModel : null,
      revolverMode: mode === 'revolver',
      revolverModePool: [...revolver],
      autonomousMode: mode === 'autonomous',
      autonomousModePool: [...autonomous],
      modelMode: mode,
    };
    const steps: Array<() => Promise<{ success: boolean; error?: string | null }>> = [
      () => command('set_model_lock', { ...base, locked: saved.modelLocked, modelName: saved.lockedToModel }),
      () => command('set_revolver_mode', { ...base, enabled: saved.revolverMode }),
      () => command('set_autonomous_mode', { ...base, enabled: saved.autonomousMode }),
      () => command('set_revolver_mode_pool', { ...base, pool: saved.revolverModePool }),
      () => command('set_autonomous_mode_pool', { ...base, pool: saved.autonomousModePool }),
    ];
    setSaving(true);
    setError(null);
    try {
      for (const step of steps) {
        let reply: { success: boolean; error?: string | null };
        try {
          reply = await step();
        } catch (e) {
          console.error('Failed to save settings:', errorText(e));
          if (live.current) setError(errorText(e));
          return;
        }
        // A refused step ends the save: the rest would store a setting the backend did not take.
        if (!reply.success) {
          const text = reply.error || 'The backend did not take the change.';
          console.error('Failed to save settings:', text);
          if (live.current) setError(text);
          return;
        }
      }
      a.onUpdate(saved);
      void emit('model-mode-changed', {
        velmId: a.velmId,
        modelLocked: saved.modelLocked,
        revolverMode: saved.revolverMode,
        autonomousMode: saved.autonomousMode,
        modelMode: saved.modelMode,
      });
      void emit('velm-settings-changed', { velmId: a.velmId });
      chain.invalidateCache(a.velmId);
      await chain.loadChainState(a.velmId, true);
      a.onClose();
    } finally {
      if (live.current) setSaving(false);
    }
  };

  return {
    mode,
    clickMode: (clicked: Mode) => setMode((m) => clickMode(m, clicked)),
    offered,
    catalogue: catalogue.models,
    formatModelName: catalogue.formatModelName,
    loading,
    revolver,
    setRevolver,
    autonomous,
    setAutonomous,
    expanded,
    toggleExpanded,
    canSave,
    saving,
    error,
    save,
  };
}

export type ModelSettingsState = ReturnType<typeof useModelSettings>;
