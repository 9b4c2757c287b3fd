// The frame's slot that the memory screens fill, with the props the frame hands it.
import type { Velm } from '../shell/generated/commands';

export interface ExitDialogProps {
  userId: string;
  password: string;
  velms: Velm[];
  /** What the exit check learned: velm id to whether a session is open (velms not asked are absent). */
  sessionChecks?: Record<string, boolean>;
  onComplete: () => void;
  onCancel: () => void;
}

declare module '../shell/slots' {
  interface SlotProps {
    'exit-dialog': ExitDialogProps;
  }
}
