// The marks of a velm the user no longer has go once the page has the user's whole list of velms.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../shell/fakeBridge';
import { useVelmStore } from '../../shell/VelmStore';
import { velm } from '../../test/fixtures';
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
    ['the whole list loaded', { loadedFor: 'ada', loading: false, loadError: null }, ['nova', 'other-program']],
    ['the list still loading', { loadedFor: 'ada', loading: true, loadError: null }, ['nova', 'gone', 'other-program']],
    ['the list refused', { loadedFor: 'ada', loading: false, loadError: 'timeout' }, ['nova', 'gone', 'other-program']],
    ["another user's list", { loadedFor: 'bo', loading: false, loadError: null }, ['nova', 'gone', 'other-program']],
  ])('with %s', async (_name, state, kept) => {
    const marks = fakeApprovalMarks();
    marks.marks.push(mark('nova', 'sent'), { ...mark('gone', 'sent'), pending_id: 'sp-2' }, { ...mark('other-program', 'signing', 'run-x') });
    // The velm of the approval under way in another program is gone too: that approval goes on.
    marks.marks[2].velm_id = 'gone';
    const fake = installFakeBridge({ handlers: marks.handlers });
    useVelmStore.setState({ velms: [velm('nova')], ...state });
    await loadMarks('ada');
    const left = marks.marks.map((m) => (m.run === 'run-x' ? 'other-program' : m.velm_id));
    expect(left).toEqual(kept);
    expect(fake.callsOf('note_listed_velms')).toHaveLength(kept.length === 2 ? 1 : 0);
    expect(useApprovalMarks.getState().marks).toHaveLength(kept.length);
  });
});
