// Voice input of the group chat: continuous recognition with interim results; each result puts
// the transcripts heard so far into the box; an error or the end of recognition stops it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { makeRecognizer, recognizerFactory, type Recognizer } from '../recognition';

export function useGroupDictation(setText: (text: string) => void, showError: (text: string) => void) {
  const [recording, setRecording] = useState(false);
  const recognizer = useRef<Recognizer | null>(null);

  const stop = useCallback(() => {
    recognizer.current?.stop();
    recognizer.current = null;
    setRecording(false);
  }, []);

  const toggle = useCallback(() => {
    if (recognizer.current) {
      stop();
      return;
    }
    const factory = recognizerFactory();
    if (!factory) {
      showError('Speech recognition not supported in this browser');
      return;
    }
    const r = makeRecognizer(factory);
    r.onresult = (e) => {
      let heard = '';
      for (let i = 0; i < e.results.length; i++) heard += e.results[i][0]?.transcript ?? '';
      setText(heard);
    };
    r.onerror = (e) => {
      console.error('Speech recognition error:', e.error);
      stop();
    };
    r.onend = () => stop();
    recognizer.current = r;
    r.start();
    setRecording(true);
  }, [setText, showError, stop]);

  useEffect(() => () => recognizer.current?.stop(), []);
  return { recording, toggle };
}
