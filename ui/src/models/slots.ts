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

export interface ModelSettingsDialogProps extends ModelSettingsValues {
  isOpen: boolean;
  velmId: string;
  velmName: string;
  currentModel: string;
  onClose: () => void;
  onUpdate: (values: ModelSettingsValues) => void;
}

declare module '../shell/slots' {
  interface SlotProps {
    'model-mode-badge': ModelModeBadgeProps;
    /** A velm card's model settings (lock, revolver and autonomous modes). */
    'model-settings-dialog': ModelSettingsDialogProps;
  }
}
