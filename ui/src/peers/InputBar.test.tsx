// The peer box while a line goes or a reply comes: a line entered meanwhile waits and goes once
// the view is free, in the order entered; the box says why it waits and what Enter does.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import '../conversations/chatParts';
import { InputBar } from './P2PParts';

function Bar({ sent, busyAt, fails = [] }: { sent: string[]; busyAt: { set?: (busy: boolean) => void }; fails?: string[] }) {
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  busyAt.set = setBusy;
  return (
    <InputBar
      value={value}
      onChange={setValue}
      files={[]}
      onRemoveFile={() => undefined}
      onAttach={() => undefined}
      placeholder="Type to join the conversation..."
      processing={false}
      going={busy}
      hasConversation
      running
      onPause={() => undefined}
      onResume={() => undefined}
      onSubmit={() => {
        sent.push(value);
        setValue('');
        setBusy(true);
      }}
      onSubmitLine={(line) => {
        sent.push(line);
        if (fails.includes(line)) return Promise.resolve(false);
        setBusy(true);
      }}
      listening={false}
      onToggleSpeech={() => undefined}
    />
  );
}

describe('the peer box', () => {
  it('sends the lines entered while the one before goes after it, in order, and says so meanwhile', async () => {
    const sent: string[] = [];
    const busyAt: { set?: (busy: boolean) => void } = {};
    render(<Bar sent={sent} busyAt={busyAt} />);
    const box = screen.getByPlaceholderText('Type to join the conversation...') as HTMLTextAreaElement;
    const enter = (text: string) => {
      fireEvent.change(box, { target: { value: text } });
      fireEvent.keyDown(box, { key: 'Enter' });
    };
    enter('first');
    expect(sent).toEqual(['first']);
    fireEvent.change(box, { target: { value: 'sec' } });
    expect(screen.getByRole('status').textContent).toBe('A reply is on its way: Enter sends this line after it.');
    enter('second');
    enter('third');
    expect(box.value).toBe('');
    expect(sent).toEqual(['first']);
    expect(screen.getByRole('status').textContent).toMatch(/^2 lines wait/);
    await act(async () => busyAt.set!(false));
    expect(sent).toEqual(['first', 'second']);
    await act(async () => busyAt.set!(false));
    expect(sent).toEqual(['first', 'second', 'third']);
    await act(async () => busyAt.set!(false));
    expect(sent).toEqual(['first', 'second', 'third']);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('stops at a line that failed: it and the lines after it come back into the box, in order, in front of what was typed', async () => {
    const sent: string[] = [];
    const busyAt: { set?: (busy: boolean) => void } = {};
    render(<Bar sent={sent} busyAt={busyAt} fails={['second']} />);
    const box = screen.getByPlaceholderText('Type to join the conversation...') as HTMLTextAreaElement;
    const enter = (text: string) => {
      fireEvent.change(box, { target: { value: text } });
      fireEvent.keyDown(box, { key: 'Enter' });
    };
    enter('first');
    enter('second');
    enter('third');
    fireEvent.change(box, { target: { value: 'typed' } });
    await act(async () => busyAt.set!(false));
    expect(sent).toEqual(['first', 'second']);
    expect(box.value).toBe('second third typed');
    await act(async () => busyAt.set!(false));
    expect(sent).toEqual(['first', 'second']);
    expect(screen.queryByRole('status')).toBeNull();
  });
});
