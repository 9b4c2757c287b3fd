// The chat screens name a velm's voice by the one label of every screen.
export { VOICE_NAMES as VOICE_LABELS, voiceLabel, voiceName } from '../common/voiceLabel';
