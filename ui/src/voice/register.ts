// The voice screens' place in the frame and in the visualizer window.
import { registerSettingsPanel, registerSettingsSection } from '../shell/settingsSections';
import { registerFrameProvider, registerSlot } from '../shell/slots';
import { AudioProvider } from './AudioProvider';
import './libraryApi';
import { GoogleTtsSection, GoogleTtsState } from './GoogleTtsSection';
import { VoiceLibraryProvider } from './library/VoiceLibraryProvider';
import { VoiceSettingsPanel } from './panel/VoiceSettingsPanel';
import { registerVoicePanelSection } from './panel/panelSections';
import { LocalTtsCard } from './localTts/LocalTtsPanel';
import { QwenModelsSection } from './qwen/QwenModelsSection';
import { VisualizerWindow } from './providers';
import { ChatVisualizer } from './visualizer/ChatVisualizer';

// Main window only: the events reach every window, so a provider in the visualizer window would
// start each streamed reply's sentences a second time.
registerFrameProvider({ order: 10, component: AudioProvider });
registerFrameProvider({ order: 40, component: VoiceLibraryProvider });
registerSlot('visualizer-window', VisualizerWindow);
registerSlot('chat-visualizer', ChatVisualizer);
registerSettingsSection({ key: 'googleTTS', title: '🎙️ Google Cloud TTS', column: 'left', order: 20, Provider: GoogleTtsState, Body: GoogleTtsSection });
registerSettingsPanel('custom-voices', VoiceSettingsPanel);
registerVoicePanelSection({ key: 'qwen-models', order: 10, Component: QwenModelsSection });
registerVoicePanelSection({ key: 'local-tts', order: 20, Component: LocalTtsCard });
