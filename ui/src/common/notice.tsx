// A screen's one notice over the open screen (the settings tab's sections report the outcome of
// a change through it, the dashboard an import from the wallet). A notice stays 2 s (or the time
// the screen gives), fades out in 200 ms and is gone; a later one replaces it and starts anew.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { NoticeType, ShowNotice } from '../shell/settingsSections';
import './notice.css';

export interface Notice {
  message: string;
  type: NoticeType;
  isExiting: boolean;
}

export const NOTICE_SHOWN_MS = 2000;
export const NOTICE_EXIT_MS = 200;

/** The message without a leading "✅" or "❌" and the white space after it. */
export function noticeText(message: string): string {
  return message.replace(/^(?:✅|❌)\s*/u, '');
}

/** The notice state with its timers; the timers end with the component. */
export function useNotice(shownMs = NOTICE_SHOWN_MS): [Notice | null, ShowNotice] {
  const [notice, setNotice] = useState<Notice | null>(null);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const clear = () => {
    for (const t of timers.current) clearTimeout(t);
    timers.current = [];
  };
  useEffect(() => clear, []);
  const show = useCallback<ShowNotice>((message, type = 'success') => {
    clear();
    setNotice({ message: noticeText(message), type, isExiting: false });
    timers.current.push(
      setTimeout(() => {
        setNotice((n) => (n ? { ...n, isExiting: true } : n));
        timers.current.push(setTimeout(() => setNotice(null), NOTICE_EXIT_MS));
      }, shownMs),
    );
  }, [shownMs]);
  return [notice, show];
}

export function NoticeView({ notice }: { notice: Notice | null }) {
  if (!notice) return null;
  return (
    <div
      className={`settings-notice settings-notice-${notice.type}${notice.isExiting ? ' is-exiting' : ''}`}
      role={notice.type === 'error' ? 'alert' : 'status'}
    >
      <span className="settings-notice-mark" aria-hidden="true">
        {notice.type === 'success' ? '✓' : '✕'}
      </span>
      <span className="settings-notice-message">{notice.message}</span>
    </div>
  );
}

