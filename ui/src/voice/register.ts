// The voice screens' place in the frame and in the visualizer window.
import { registerFrameProvider, registerSlot } from '../shell/slots';
import { AudioProvider, VisualizerWindow, VoiceLibraryProvider } from './providers';

registerFrameProvider({ order: 10, component: AudioProvider, visualizer: true });
registerFrameProvider({ order: 40, component: VoiceLibraryProvider });
registerSlot('visualizer-window', VisualizerWindow);
