// The frame's slots that the account screens fill, with the props the frame hands them.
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

declare module '../shell/slots' {
  interface SlotProps {
    'login-screen': LoginScreenProps;
    /** The lock screen alone: a session restored after a reload, before the password is checked. */
    'lock-screen': object;
    'backend-missing-screen': object;
    'migration-screen': DataMigrationScreenProps;
    'setup-wizard': SetupWizardProps;
  }
}
