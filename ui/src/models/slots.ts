// The slots that the model screens fill (the model badge of the chat, a velm card's model
// settings), with the props their places hand them.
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

declare module '../shell/slots' {
  interface SlotProps {
    'model-mode-badge': ModelModeBadgeProps;
    /** A velm card's model settings (lock, revolver and autonomous modes). */
    'model-settings-dialog': ModelSettingsDialogProps;
  }
}
