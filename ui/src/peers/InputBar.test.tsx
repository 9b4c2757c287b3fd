// The peer box while a line goes or a reply comes: a line entered meanwhile waits and goes once
// the view is free, in the order entered; the box says why it waits and what Enter does.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import '../conversations/chatParts';
import { InputBar } from './P2PParts';

function Bar({ sent, busyAt }: { sent: string[]; busyAt: { set?: (busy: boolean) => void } }) {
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
        setBusy(true);
      }}
      listening={false}
      onToggleSpeech={() => undefined}
    />
  );
}

describe('the peer box', () => {
  it('sends the lines entered while the one before goes after it, in order, and says so meanwhile', () => {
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
    act(() => busyAt.set!(false));
    expect(sent).toEqual(['first', 'second']);
    act(() => busyAt.set!(false));
    expect(sent).toEqual(['first', 'second', 'third']);
    act(() => busyAt.set!(false));
    expect(sent).toEqual(['first', 'second', 'third']);
    expect(screen.queryByRole('status')).toBeNull();
  });
});
