// Linted with the rest of the page, never run: each line under an
// `eslint-disable-next-line unread/condition` must be refused by that rule, or the lint fails on the
// unused directive. It shows that no branch, `&&`, `||`, `?:` or `!` can take a member that did not
// read (an `Unread`, which is always truthy) for true or false; the lines at the end show what
// passes. lintcheck.test.ts holds the rule's whole table of forms, linted as this file's text.
import { isUnread, type Unread } from './readers';

interface Status {
  detected: boolean | Unread;
  count: number | Unread | null;
  nested?: { active: boolean | Unread } | null;
}

export function refusedConditions(status: Status, other: boolean): string[] {
  const out: string[] = [];
  // eslint-disable-next-line unread/condition -- a branch on a member that did not read
  if (status.detected) out.push('detected');
  // eslint-disable-next-line unread/condition -- nor on a count
  if (status.count) out.push('counted');
  // eslint-disable-next-line unread/condition -- the left side of && in a value
  const shown = status.detected && 'shown';
  // eslint-disable-next-line unread/condition -- the left side of ||
  const either = status.detected || other;
  // eslint-disable-next-line unread/condition -- the right side of && where the whole is tested
  if (other && status.detected) out.push('both');
  // eslint-disable-next-line unread/condition -- the test of ?:
  out.push(status.detected ? 'yes' : 'no');
  // eslint-disable-next-line unread/condition -- the operand of !
  if (!status.detected) out.push('absent');
  // eslint-disable-next-line unread/condition -- one level down, through optional chaining
  while (status.nested?.active) break;
  // eslint-disable-next-line unread/condition -- Boolean() is the same test
  const made = Boolean(status.detected);
  let flag: boolean | Unread = other;
  // eslint-disable-next-line unread/condition -- a logical assignment tests its left side
  flag ||= status.detected;
  // eslint-disable-next-line unread/condition -- a right side inside a nested && in a value
  const inner = other || (status.detected && 'inner');
  // eslint-disable-next-line unread/condition -- what a list's filter keeps is tested for truth
  const kept = [status].filter((s) => s.detected);
  void kept;
  void shown;
  void either;
  void made;
  void flag;
  void inner;

  // What passes: the value compared with what is meant, or tested as an Unread first.
  if (status.detected === true) out.push('detected');
  if (status.detected === false) out.push('not found');
  if (isUnread(status.detected)) out.push('unknown');
  if (!isUnread(status.count) && status.count !== null && status.count > 0) out.push('counted');
  return out;
}
