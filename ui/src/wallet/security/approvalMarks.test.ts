// The marks of a velm the user no longer has: those that sent nothing go once the page has the
// user's whole list of velms; all go once the velm was deleted or handed over through this program.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../shell/fakeBridge';
import { useVelmStore } from '../../shell/VelmStore';
import { velm } from '../../test/fixtures';
import { forgetVelmApprovals } from '../../agents/forgetApprovals';
import { loadMarks, useApprovalMarks } from './approvalMarks';
import { fakeApprovalMarks } from './fakeApprovalMarks';

const mark = (velmId: string, stage: string, run?: string) => ({
  user: 'ada', velm_id: velmId, pending_id: 'sp-1', amount: 5, stage, txid: stage === 'sent' ? 'e'.repeat(64) : null, hidden: false, unlisted: false, earlier_run: run === undefined, ...(run ? { run } : {}),
});

afterEach(() => {
  useVelmStore.setState({ velms: [], loadedFor: null, loading: false, loadError: null });
  useApprovalMarks.setState({ userId: null, marks: [] });
  vi.restoreAllMocks();
});

describe('the marks of velms no longer listed', () => {
  it.each([
    ['the whole list loaded', { loadedFor: 'ada', loading: false, loadError: null }, ['nova', 'gone sent', 'gone maybe sent', 'other-program']],
    ['the list still loading', { loadedFor: 'ada', loading: true, loadError: null }, ['nova', 'gone sent', 'gone maybe sent', 'gone stopped', 'other-program']],
    ['the list refused', { loadedFor: 'ada', loading: false, loadError: 'timeout' }, ['nova', 'gone sent', 'gone maybe sent', 'gone stopped', 'other-program']],
    ["another user's list", { loadedFor: 'bo', loading: false, loadError: null }, ['nova', 'gone sent', 'gone maybe sent', 'gone stopped', 'other-program']],
  ])('with %s', async (_name, state, kept) => {
    const marks = fakeApprovalMarks();
    const names: Record<string, string> = { 'sp-1': 'nova', 'sp-2': 'gone sent', 'sp-3': 'gone maybe sent', 'sp-4': 'gone stopped', 'sp-5': 'other-program' };
    marks.marks.push(
      mark('nova', 'sent'),
      { ...mark('gone', 'sent'), pending_id: 'sp-2' },
      { ...mark('gone', 'broadcasting'), pending_id: 'sp-3', txid: 'f'.repeat(64) },
      { ...mark('gone', 'signing'), pending_id: 'sp-4' },
      { ...mark('other-program', 'signing', 'run-x'), pending_id: 'sp-5' },
    );
    // The velm of the approval under way in another program is gone too: that approval goes on.
    marks.marks[4].velm_id = 'gone';
    const fake = installFakeBridge({ handlers: marks.handlers });
    useVelmStore.setState({ velms: [velm('nova')], ...state });
    await loadMarks('ada');
    // A spend sent or maybe sent stays marked whatever a list leaves out (the list proves nothing);
    // only a mark that sent nothing, left by a run that ended, goes with the whole list.
    const left = marks.marks.map((m) => names[m.pending_id]);
    expect(left).toEqual(kept);
    expect(fake.callsOf('note_listed_velms')).toHaveLength(kept.length === 4 ? 1 : 0);
    expect(useApprovalMarks.getState().marks).toHaveLength(kept.length);
  });
});

describe('the marks of a velm deleted or handed over', () => {
  it('go, sent ones too, only on the backend\'s success answer; an approval under way elsewhere goes on', async () => {
    const marks = fakeApprovalMarks();
    marks.marks.push(mark('nova', 'sent'), { ...mark('nova', 'signing', 'run-x'), pending_id: 'sp-2' }, { ...mark('orion', 'sent') });
    installFakeBridge({ handlers: marks.handlers });
    await loadMarks('ada');
    await forgetVelmApprovals('ada', 'nova');
    expect(marks.marks.map((m) => `${m.velm_id}/${m.pending_id}`)).toEqual(['nova/sp-2', 'orion/sp-1']);
    await loadMarks('ada');
    expect(useApprovalMarks.getState().marks).toHaveLength(2);
  });
});
