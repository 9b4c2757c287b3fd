// Where each velm's withdrawal stands, kept beside the velm rather than in its view: a send goes
// on when its view is left (another velm picked, another tab), and the view that comes back tells
// it, under way ("Signing...") or how it ended, with its transaction id.
import { create } from 'zustand';
import type { Failure } from '../../common/failure';
import { registerStore } from '../../shell/storeRegistry';

export type SendNote =
  | { kind: 'live'; text: string }
  | { kind: 'done'; text: string }
  | { kind: 'failed'; failure: Failure };

export const SIGNING_TEXT = "Sending: waiting for your wallet's signature...";
export const BROADCASTING_TEXT = 'Sending: handing the signed transaction to the network...';

const initial = () => ({ byVelm: {} as Record<string, SendNote> });
export const useSendNotes = create(initial);
registerStore(useSendNotes, initial);

export function setSendNote(velmId: string, note: SendNote | null): void {
  useSendNotes.setState((s) => {
    const byVelm = { ...s.byVelm };
    if (note) byVelm[velmId] = note;
    else delete byVelm[velmId];
    return { byVelm };
  });
}

export const useSendNote = (velmId: string | null): SendNote | null => useSendNotes((s) => (velmId ? (s.byVelm[velmId] ?? null) : null));
