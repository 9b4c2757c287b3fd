// A stand-in for a media element that only keeps time: the shell plays the sound itself and
// reports an estimated duration; the element runs a clock from startPlayback on, a little ahead so
// the text shown beside the speech leads it.
import type { PlaybackClock } from '../shell/audio';

export class NativeAudioElement extends EventTarget implements PlaybackClock {
  static readonly TEXT_LEAD_SECS = 0.75;

  private _duration = 0;
  private _startTime = 0;
  private _paused = true;
  private _ended = false;
  private _error: null = null;
  src = '';

  get currentTime(): number {
    if (this._paused || this._ended) return this._ended ? this._duration : 0;
    return Math.min((performance.now() - this._startTime) / 1000 + NativeAudioElement.TEXT_LEAD_SECS, this._duration);
  }
  set currentTime(_value: number) {
    // Seeking is not possible: the shell's player owns the position.
  }
  get duration(): number {
    return this._duration === 0 ? NaN : this._duration;
  }
  get paused(): boolean {
    return this._paused;
  }
  get ended(): boolean {
    return this._ended;
  }
  get error(): null {
    return this._error;
  }
  get readyState(): number {
    return this._duration > 0 ? 4 : 0;
  }

  setDuration(seconds: number): void {
    this._duration = seconds;
    this._ended = false;
    this._paused = true;
    this._error = null;
    this.dispatchEvent(new Event('durationchange'));
  }
  startPlayback(): void {
    this._startTime = performance.now();
    this._paused = false;
    this._ended = false;
    this._error = null;
    this.dispatchEvent(new Event('play'));
  }
  markEnded(): void {
    this._ended = true;
    this._paused = true;
    this.dispatchEvent(new Event('ended'));
  }
  stop(): void {
    this._paused = true;
    this.dispatchEvent(new Event('pause'));
  }
  pause(): void {
    this.stop();
  }
  load(): void {
    this.reset();
  }
  removeAttribute(name: string): void {
    if (name === 'src') this.src = '';
  }
  reset(): void {
    this._duration = 0;
    this._startTime = 0;
    this._paused = true;
    this._ended = false;
    this._error = null;
    this.src = '';
  }
}
