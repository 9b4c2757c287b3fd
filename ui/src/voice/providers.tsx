import { passthroughProvider } from '../common/Passthrough';
export { VisualizerWindow } from './visualizer/VisualizerWindow';

/** The user's voice library. */
export const VoiceLibraryProvider = passthroughProvider('VoiceLibraryProvider');
