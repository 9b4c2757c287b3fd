// Every slot with the props its component receives, grouped by the place that draws it. The place
// that draws a slot declares it here, and the feature that fills it takes its props type from here:
// neither imports the other, and the frame type-checks without any feature.
import type { PlaybackClock } from './audio';
import type { Velm } from './generated/commands';

// ---- Drawn by the frame (the start screens, the signed-in frame, the visualizer window) ----

export interface LoginScreenProps {
  onLogin: (username: string, password: string) => Promise<void>;
  onCreateAccount: () => void;
  /** Resets (deletes) the account whose sign-in reported it corrupted. */
  onResetAccount: (userId: string) => void;
  error: string | null;
  /** The user id whose sign-in failed as a corrupted account: the only one a reset is offered for. */
  corruptedUserId?: string | null;
}

/** The wizard's API-key fields. */
export type WizardKeyField = 'openai' | 'anthropic' | 'google' | 'deepseek' | 'perplexity' | 'venice' | 'nanogpt' | 'pinata';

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

export interface DataMigrationScreenProps {
  dataDir: string;
  users: string[];
  migrating: boolean;
  onMigrate: () => void;
  onSkip: () => void;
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

// ---- Drawn by the dashboard and its velm cards ----

export interface DashboardBackupToolsProps {
  /** Whether the pinning key is stored: null until the dashboard's check answers. */
  pinataConfigured: boolean | null;
}

export interface VelmIpfsBackupDialogProps {
  velmId: string;
  velmName: string;
  onClose: () => void;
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

/** What a save hands to the opener: the values and the mode they make. */
export interface ModelSettingsSaved extends ModelSettingsValues {
  modelMode: 'manual' | 'revolver' | 'autonomous';
}

export interface ModelSettingsDialogProps extends ModelSettingsValues {
  isOpen: boolean;
  velmId: string;
  velmName: string;
  currentModel: string;
  /** The stored pools have been read (until then the pools are not the velm's and Save waits). */
  poolsLoaded?: boolean;
  onClose: () => void;
  onUpdate: (values: ModelSettingsSaved) => void;
}

/** The dashboard's total balance with its refresh and "Sweep All". */
export interface DashboardBalanceProps {
  velms: Velm[];
  userId: string;
  password: string;
}

/** A velm card's wallet box: its balance and its sweep. */
export interface VelmCardWalletProps {
  velm: Velm;
  /** Whether the card's blockchain face is shown: the balance loads only then. */
  shown: boolean;
  userId: string;
  password: string;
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

// ---- Drawn by the Chat tab ----

/** An accepted connection as the Chat tab hands it on (the public key where a record has one). */
export interface ChatConnection {
  commitment: string;
  name: string;
  public_key?: string | null;
}

export interface P2PConversationViewProps {
  selectedVelms: Velm[];
  mode: 'p2p';
  velms: Velm[];
  connections: ChatConnection[];
}

/** What the chat hands its visualizer: the open velm (the first selected), the selection and the speech. */
export interface ChatVisualizerProps {
  velm: Velm | null;
  velms: Velm[];
  audioElement: PlaybackClock | null;
  avatarUrl: string | null;
}

export interface ModelModeBadgeProps {
  velmId: string | null;
  userId: string;
  password: string;
}

export interface SlotProps {
  // The frame.
  /** Runs in every state of the main window (renders nothing of its own). */
  'app-effects': object;
  /** Drawn over the signed-in frame (lock screen, celebrations); every registered one shows. */
  'frame-overlay': object;
  'login-screen': LoginScreenProps;
  /** The lock screen alone: a session restored after a reload, before the password is checked. */
  'lock-screen': object;
  'backend-missing-screen': object;
  'migration-screen': DataMigrationScreenProps;
  'setup-wizard': SetupWizardProps;
  'exit-dialog': ExitDialogProps;
  /** The whole page of the "visualizer" window. */
  'visualizer-window': object;

  // The dashboard and its velm cards.
  'dashboard-backup-tools': DashboardBackupToolsProps;
  /** The toolbar's total balance, ↻ and "Sweep All", with what the last load or sweep said. */
  'dashboard-balance': DashboardBalanceProps;
  /** A velm card's wallet box (balance and "Sweep Funds"). */
  'velm-card-wallet': VelmCardWalletProps;
  'velm-ipfs-backup-dialog': VelmIpfsBackupDialogProps;
  /** A velm card's model settings (lock, revolver and autonomous modes). */
  'model-settings-dialog': ModelSettingsDialogProps;
  /** A velm card's owner keys and whitelist. */
  'wallet-security-dialog': WalletSecurityDialogProps;
  /** The owner's wallet connection: pairing, sessions, the connected address (also in the velm
   *  dialogs and the wallet tab's transfers). */
  'wallet-connect-panel': object;

  // The Chat tab.
  'p2p-conversation-view': P2PConversationViewProps;
  'chat-visualizer': ChatVisualizerProps;
  'model-mode-badge': ModelModeBadgeProps;
}
