// Said in the place of a view's updates that were missed (the shell's "missed-events" notice came
// while the view was at work): how many, or that some were when their number is not known.
import { missedUpdatesText, type MissedCount } from '../shell/missedEvents';
import './MissedUpdates.css';

/** `of`: what the updates were of ("this reply" unless given). */
export function MissedUpdates({ count, of }: { count: MissedCount; of?: string }) {
  return (
    <div className="missed-updates" role="status" data-field="missed-updates">
      {missedUpdatesText(count, of)}
    </div>
  );
}
