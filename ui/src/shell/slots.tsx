// Places in the frame (and in one feature's screen) that another feature fills: the frame names
// the place and the props it hands over, the feature registers the component in its register
// file. The frame thereby shows the sign-in screen, the exit dialog or the model badge without
// importing the feature that draws it.
import { useSyncExternalStore, type ComponentType, type ReactNode } from 'react';
import type { Velm } from './generated/commands';

export interface LoginScreenProps {
  onLogin: (username: string, password: string) => Promise<void>;
  onCreateAccount: () => void;
  /** Resets (deletes) the account whose sign-in reported it corrupted. */
  onResetAccount: (userId: string) => void;
  error: string | null;
  /** The user id whose sign-in failed as a corrupted account: the only one a reset is offered for. */
  corruptedUserId?: string | null;
}

/** The wizard's API-key fields, in the order the start flow stores them. */
export const WIZARD_KEY_FIELDS = [
  'openai',
  'anthropic',
  'google',
  'deepseek',
  'perplexity',
  'venice',
  'nanogpt',
  'pinata',
] as const;

export type WizardKeyField = (typeof WIZARD_KEY_FIELDS)[number];

/** What the set-up wizard hands over when it completes. */
export interface WizardResult {
  userId: string;
  password: string;
  dataDir: string;
  apiKeys: Partial<Record<WizardKeyField, string>>;
}

export interface SetupWizardProps {
  onComplete: (result: WizardResult) => void | Promise<void>;
  onBack: () => void;
}

export interface ExitDialogProps {
  userId: string;
  password: string;
  velms: Velm[];
  /** What the exit check learned: velm id to whether a session is open (velms not asked are absent). */
  sessionChecks?: Record<string, boolean>;
  onComplete: () => void;
  onCancel: () => void;
}

export interface DataMigrationScreenProps {
  dataDir: string;
  users: string[];
  migrating: boolean;
  onMigrate: () => void;
  onSkip: () => void;
}

export interface ModelModeBadgeProps {
  velmId: string | null;
  userId: string;
  password: string;
}

/** What a velm's model settings dialog hands back when it saved. */
export interface ModelSettingsValues {
  modelLocked: boolean;
  lockedToModel: string | null;
  revolverMode: boolean;
  revolverModePool: string[];
  autonomousMode: boolean;
  autonomousModePool: string[];
}

export interface ModelSettingsDialogProps extends ModelSettingsValues {
  isOpen: boolean;
  velmId: string;
  velmName: string;
  currentModel: string;
  onClose: () => void;
  onUpdate: (values: ModelSettingsValues) => void;
}

export interface WalletSecurityInfo {
  addresses_with_keys: string[];
  whitelists: Record<string, unknown>;
}

export interface WalletSecurityDialogProps {
  isOpen: boolean;
  velm: Velm;
  velms: Velm[];
  walletSecurity: WalletSecurityInfo;
  userId: string;
  password: string;
  onClose: () => void;
  onSave: () => void;
}

/** Every slot with the props its component receives. */
export interface SlotProps {
  /** Runs in every state of the main window (renders nothing of its own). */
  'app-effects': object;
  'login-screen': LoginScreenProps;
  /** The lock screen alone: a session restored after a reload, before the password is checked. */
  'lock-screen': object;
  'backend-missing-screen': object;
  'migration-screen': DataMigrationScreenProps;
  'setup-wizard': SetupWizardProps;
  /** Drawn over the signed-in frame (lock screen, celebrations); every registered one shows. */
  'frame-overlay': object;
  'exit-dialog': ExitDialogProps;
  'visualizer-window': object;
  'model-mode-badge': ModelModeBadgeProps;
  /** A velm card's model settings (lock, revolver and autonomous modes). */
  'model-settings-dialog': ModelSettingsDialogProps;
  /** The owner's wallet connection: pairing, sessions, the connected address. */
  'wallet-connect-panel': object;
  /** A velm card's owner keys and whitelist. */
  'wallet-security-dialog': WalletSecurityDialogProps;
}

export type SlotName = keyof SlotProps;

/** A context that wraps the signed-in frame (and, when asked, the visualizer window). */
export interface FrameProvider {
  order: number;
  component: ComponentType<{ children?: ReactNode }>;
  /** Also wraps the visualizer window. */
  visualizer?: boolean;
}

interface SlotEntry<K extends SlotName> {
  order: number;
  component: ComponentType<SlotProps[K]>;
}

type Registry = { [K in SlotName]?: ReadonlyArray<SlotEntry<K>> };

let slots: Registry = {};
let providers: readonly FrameProvider[] = [];
let version = 0;
const listeners = new Set<() => void>();

/** Tells the registry's readers (slots, frame providers, settings sections) that an entry changed. */
export function registryChanged(): void {
  version++;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Re-renders when anything is registered or taken out; returns a changing number. */
export function useRegistryVersion(): number {
  return useSyncExternalStore(subscribe, () => version, () => version);
}

/**
 * Fills a slot. Slots that show one component use the one registered last, so a test can put its
 * own in; returns the function that takes the component out again.
 */
export function registerSlot<K extends SlotName>(name: K, component: ComponentType<SlotProps[K]>, order = 0): () => void {
  const entry: SlotEntry<K> = { order, component };
  const list = [...((slots[name] as ReadonlyArray<SlotEntry<K>> | undefined) ?? []), entry];
  slots = { ...slots, [name]: list.sort((a, b) => a.order - b.order) };
  registryChanged();
  return () => {
    slots = { ...slots, [name]: ((slots[name] as ReadonlyArray<SlotEntry<K>>) ?? []).filter((e) => e !== entry) };
    registryChanged();
  };
}

function entries<K extends SlotName>(name: K): ReadonlyArray<SlotEntry<K>> {
  return (slots[name] as ReadonlyArray<SlotEntry<K>> | undefined) ?? [];
}

/** Draws the component registered last for the slot, or nothing. */
export function Slot<K extends SlotName>({ name, ...props }: { name: K } & SlotProps[K]) {
  useRegistryVersion();
  const list = entries(name);
  const Component = list.at(-1)?.component as ComponentType<SlotProps[K]> | undefined;
  return Component ? <Component {...(props as unknown as SlotProps[K])} /> : null;
}

/** Draws every component registered for the slot, in their order. */
export function SlotAll<K extends SlotName>({ name, ...props }: { name: K } & SlotProps[K]) {
  useRegistryVersion();
  return (
    <>
      {entries(name).map(({ component: Component }, index) => {
        const C = Component as ComponentType<SlotProps[K]>;
        return <C key={index} {...(props as unknown as SlotProps[K])} />;
      })}
    </>
  );
}

/** Adds a context around the signed-in frame; returns the function that takes it out. */
export function registerFrameProvider(provider: FrameProvider): () => void {
  providers = [...providers, provider].sort((a, b) => a.order - b.order);
  registryChanged();
  return () => {
    providers = providers.filter((p) => p !== provider);
    registryChanged();
  };
}

/** Nests the registered contexts, the lowest order outermost. */
export function FrameProviders({ visualizer = false, children }: { visualizer?: boolean; children?: ReactNode }) {
  useRegistryVersion();
  const chosen = visualizer ? providers.filter((p) => p.visualizer) : providers;
  return chosen.reduceRight<ReactNode>((inner, { component: Provider }) => <Provider>{inner}</Provider>, children);
}
