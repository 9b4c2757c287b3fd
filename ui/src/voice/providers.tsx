import { Placeholder } from '../common/Placeholder';
import { passthroughProvider } from '../common/Passthrough';

/** The user's voice library. */
export const VoiceLibraryProvider = passthroughProvider('VoiceLibraryProvider');

/** The whole page of the "visualizer" window. */
export function VisualizerWindow() {
  return <Placeholder name="VisualizerWindow" />;
}
