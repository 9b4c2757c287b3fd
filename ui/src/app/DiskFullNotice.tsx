import { useDiskRoomStore } from '../shell/DiskRoomStore';
import { DiskRoomText, FreeRoomAdvice } from './StartScreens';

/**
 * The disk filled up during the run: told as at start, over whatever screen is open. The program
 * goes on (closing included); what it stores until room is freed may not be kept.
 */
export function DiskFullNotice() {
  const notice = useDiskRoomStore((s) => s.notice);
  const dismiss = useDiskRoomStore((s) => s.dismiss);
  if (!notice) return null;
  return (
    <div className="disk-full-notice" role="alert" aria-label="The disk is full">
      <div>
        <strong>The disk is full.</strong> Velms is running, but <DiskRoomText notice={notice} /> Until there is room, what it stores now may be lost
        when it closes. <FreeRoomAdvice notice={notice} />: once there is room, Velms writes what it stored again by itself.
      </div>
      <button type="button" className="link-button" onClick={dismiss}>
        Dismiss
      </button>
    </div>
  );
}
