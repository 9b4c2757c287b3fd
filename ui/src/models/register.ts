// The model screens' place in the frame.
import { registerSlot } from '../shell/slots';
import { ModelModeBadge } from './ModelModeBadge';

registerSlot('model-mode-badge', ModelModeBadge);
