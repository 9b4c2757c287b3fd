// The voice screens' place in the frame and in the visualizer window.
import { registerSettingsSection } from '../shell/settingsSections';
import { registerFrameProvider, registerSlot } from '../shell/slots';
import { AudioProvider } from './AudioProvider';
import './libraryApi';
import { VisualizerWindow, VoiceLibraryProvider } from './providers';
import { ChatVisualizer } from './visualizer/ChatVisualizer';

// Main window only: the events reach every window, so a provider in the visualizer window would
// start each streamed reply's sentences a second time.
registerFrameProvider({ order: 10, component: AudioProvider });
registerFrameProvider({ order: 40, component: VoiceLibraryProvider });
registerSlot('visualizer-window', VisualizerWindow);
registerSlot('chat-visualizer', ChatVisualizer);
// Not built yet: a titled card.
registerSettingsSection({ key: 'googleTTS', title: '🎙️ Google Cloud TTS', column: 'left', order: 20 });
