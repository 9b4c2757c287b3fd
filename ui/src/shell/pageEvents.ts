// The events one page sends another (the shell carries them unchanged): each payload declared once,
// here, with the shape it is read against before a screen sees it (shell/events.ts). The events
// the shell and the backend send are declared with the shell's records (generated/readers.ts).
import type { RecordShape } from './readers';

/** "velm-model-changed": a velm's model was changed (by its card or its chat). */
export interface VelmModelChange {
  velmId: string;
  newModel?: string | null;
  newProvider?: string | null;
}

/** "model-mode-changed": a velm's model mode was changed in its settings. */
export interface ModelModeChange {
  velmId: string;
  modelMode?: string | null;
}

/** An event that names the velm it concerns. */
export interface VelmNamed {
  velmId: string;
}

/** "visualizer-playback-update": whether speech plays, for the visualizer window. */
export interface VisualizerPlayback {
  isPlaying: boolean;
}

/** "visualizer-audio-data": the spectrum of the speech playing now, for the visualizer window. */
export interface VisualizerAudioData {
  frequencyData: number[];
}

/** The payload of each page event, as declared; null: it carries none, unknown: its screen reads it (a settings object read with its defaults). */
export interface PageEventTypes {
  'velm-model-changed': VelmModelChange;
  'model-mode-changed': ModelModeChange;
  'velm-reset': VelmNamed;
  'velm-settings-changed': VelmNamed;
  'visualizer-settings-changed': VelmNamed;
  'visualizer-settings-update': unknown;
  'visualizer-playback-update': VisualizerPlayback;
  'visualizer-audio-data': VisualizerAudioData;
  'visualizer-toggle-request': null;
  'visualizer-window-ready': null;
}

const velmNamed: RecordShape = { velmId: { type: 'string', optional: false } };

/** What each page event's payload reads as: a shape, 'null' (none) or 'unknown' (read by its screen). */
export const PAGE_EVENTS: { readonly [E in keyof PageEventTypes]: RecordShape | 'null' | 'unknown' } = {
  'velm-model-changed': {
    velmId: { type: 'string', optional: false },
    newModel: { type: 'string', optional: true },
    newProvider: { type: 'string', optional: true },
  },
  'model-mode-changed': { velmId: { type: 'string', optional: false }, modelMode: { type: 'string', optional: true } },
  'velm-reset': velmNamed,
  'velm-settings-changed': velmNamed,
  'visualizer-settings-changed': velmNamed,
  'visualizer-settings-update': 'unknown',
  'visualizer-playback-update': { isPlaying: { type: 'boolean', optional: false } },
  'visualizer-audio-data': { frequencyData: { type: 'list:number', optional: false } },
  'visualizer-toggle-request': 'null',
  'visualizer-window-ready': 'null',
};
