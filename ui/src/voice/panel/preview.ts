// A preview is played in the page itself: the synthesized file through the local-asset address in
// a new audio element (not the shell's player, not the visualizer).
import { convertFileSrc } from '../../shell/bridge';
import type { AudioFileResponse } from '../../shell/generated/commands';

/** Plays the reply's file; resolves once playback has started. Sets the panel's error otherwise. */
export async function playPreview(reply: AudioFileResponse | null, setError: (text: string) => void): Promise<void> {
  if (reply?.success === true && typeof reply.audio_path === 'string' && reply.audio_path) {
    const audio = new Audio(convertFileSrc(reply.audio_path));
    await audio.play();
    return;
  }
  setError(typeof reply?.error === 'string' && reply.error ? reply.error : 'Failed to generate preview');
}
