// Speech input of the peer view, through the chat's recognition port: continuous, with interim
// results, in American English. Every final result is appended to the input; an error is shown
// with its name and ends listening; starting to listen clears the view's error.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useFeatureApi, type FeatureApis } from '../shell/featureApis';

type Recognizer = NonNullable<ReturnType<FeatureApis['chat-parts']['newRecognizer']>>;

export const NO_RECOGNITION = 'Speech recognition is not supported in this browser. Please use Chrome or Edge.';

/** `value` followed by what was heard, a space between them when `value` is not empty. */
export function appendHeard(value: string, heard: string): string {
  const text = heard.trim();
  if (text === '') return value;
  return value === '' ? text : `${value} ${text}`;
}

export function usePeerDictation(append: (heard: string) => void, setError: (text: string | null) => void) {
  const { newRecognizer } = useFeatureApi('chat-parts');
  const [listening, setListening] = useState(false);
  const current = useRef<Recognizer | null>(null);

  const stop = useCallback(() => {
    const r = current.current;
    current.current = null;
    setListening(false);
    r?.stop();
  }, []);

  const toggle = useCallback(() => {
    if (current.current) {
      stop();
      return;
    }
    const r = newRecognizer();
    if (!r) {
      setError(NO_RECOGNITION);
      return;
    }
    setError(null);
    r.onresult = (e) => {
      for (let i = e.resultIndex; i < e.results.length; i++) {
        const result = e.results[i];
        if (result.isFinal) append(result[0]?.transcript ?? '');
      }
    };
    r.onerror = (e) => {
      console.error('Speech recognition error:', e.error);
      setError(`Speech recognition error: ${e.error}`);
      if (current.current === r) stop();
    };
    r.onend = () => {
      if (current.current !== r) return;
      current.current = null;
      setListening(false);
    };
    current.current = r;
    r.start();
    setListening(true);
  }, [append, newRecognizer, setError, stop]);

  useEffect(() => () => current.current?.stop(), []);
  return { listening, toggle };
}
