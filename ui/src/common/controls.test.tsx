import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../shell/fakeBridge';
import { explorerUrl, ExplorerLink, shortenValue } from './ExplorerLink';
import { GlassButton } from './GlassButton';
import { GlassInput } from './GlassInput';
import { SelectList, shownLabel, steppedValue, type SelectOption } from './SelectList';

const options: SelectOption[] = [
  { value: 'a', label: 'Alpha' },
  { value: 'b', label: 'Beta' },
  { value: 'c', label: 'Gamma' },
];

describe('SelectList', () => {
  it.each<[SelectOption[], string, string | undefined, string]>([
    [options, 'b', undefined, 'Beta'],
    [options, 'zzz', 'Pick one', 'Pick one'],
    [options, 'zzz', undefined, 'Alpha'],
    [[], 'zzz', undefined, ''],
    [[], 'zzz', 'Pick one', 'Pick one'],
  ])('shows the right label (%#)', (opts, value, placeholder, label) => {
    expect(shownLabel(opts, value, placeholder)).toBe(label);
  });

  it.each<[SelectOption[], string, 1 | -1, string | null]>([
    [options, 'a', 1, 'b'],
    [options, 'c', 1, null],
    [options, 'zzz', 1, 'a'],
    [options, 'b', -1, 'a'],
    [options, 'a', -1, null],
    [options, 'zzz', -1, null],
    [[], 'zzz', 1, null],
  ])('steps (%#)', (opts, value, step, next) => {
    expect(steppedValue(opts, value, step)).toBe(next);
  });

  function Harness({ initial = 'a', disabled = false }: { initial?: string; disabled?: boolean }) {
    const [value, setValue] = useState(initial);
    return (
      <div>
        <span data-testid="outside">outside</span>
        <SelectList value={value} onChange={setValue} options={options} disabled={disabled} />
        <output data-testid="value">{value}</output>
      </div>
    );
  }

  it('opens with Down, steps with the arrow keys, chooses with a click and closes', () => {
    render(<Harness />);
    const button = screen.getByRole('button', { name: /Alpha/ });
    fireEvent.keyDown(button, { key: 'ArrowDown' });
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.keyDown(button, { key: 'ArrowDown' });
    expect(screen.getByTestId('value').textContent).toBe('b');
    fireEvent.keyDown(button, { key: 'ArrowUp' });
    expect(screen.getByTestId('value').textContent).toBe('a');
    fireEvent.click(screen.getByRole('option', { name: 'Gamma' }));
    expect(screen.getByTestId('value').textContent).toBe('c');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('closes on Escape and on a press outside', () => {
    render(<Harness />);
    const button = screen.getByRole('button', { name: /Alpha/ });
    fireEvent.click(button);
    fireEvent.keyDown(button, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.keyDown(button, { key: 'Enter' });
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.mouseDown(screen.getByTestId('outside'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('a click on a row of a list inside a label closes the list (the label does not open it again)', () => {
    render(
      <label>
        Provider
        <Harness />
      </label>,
    );
    fireEvent.click(screen.getByRole('button'));
    fireEvent.click(screen.getByRole('option', { name: 'Beta' }));
    expect(screen.getByTestId('value').textContent).toBe('b');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('ignores keys and clicks while disabled', () => {
    render(<Harness disabled />);
    const button = screen.getByRole('button', { name: /Alpha/ });
    fireEvent.keyDown(button, { key: 'ArrowDown' });
    fireEvent.click(button);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('swallows a wheel turn at the end of the list so the page does not scroll', () => {
    render(<SelectList value="b" onChange={() => undefined} options={options} expanded />);
    const list = screen.getByRole('listbox');
    // jsdom lays nothing out: the list is at its top and its bottom at once.
    expect(fireEvent.wheel(list, { deltaY: -10 })).toBe(false);
    expect(fireEvent.wheel(list, { deltaY: 10 })).toBe(false);
  });

  it('the expanded form always shows its list', () => {
    render(<SelectList value="b" onChange={() => undefined} options={options} expanded />);
    expect(screen.getByRole('option', { name: 'Beta' }).getAttribute('aria-selected')).toBe('true');
  });
});

describe('ExplorerLink', () => {
  it.each([
    ['a'.repeat(23), 'a'.repeat(23)],
    ['0123456789abcdefghij0123', '0123456789...efghij0123'],
  ])('shows %j as %j', (value, shown) => {
    expect(shortenValue(value)).toBe(shown);
  });

  it('shortens 24 characters to the first ten, "..." and the last ten', () => {
    expect(shortenValue('ABCDEFGHIJklmnMNOPQRSTUV')).toBe('ABCDEFGHIJ...MNOPQRSTUV');
  });

  it.each([
    ['tx1', 'transaction', 'mainnet', 'https://blockchair.com/bitcoin-cash/transaction/tx1'],
    ['h1', 'hash', 'testnet', 'https://blockchair.com/bitcoin-cash/testnet/transaction/h1'],
    ['bitcoincash:qabc', 'address', 'mainnet', 'https://blockchair.com/bitcoin-cash/address/qabc'],
    ['ipfs://bafy1', 'ipfs', 'mainnet', 'https://ipfs.io/ipfs/bafy1'],
    ['bafy2', 'ipfs', 'chipnet', 'https://ipfs.io/ipfs/bafy2'],
    ['ipfs://bafy3/metadata.json', 'ipfs', 'mainnet', 'https://ipfs.io/ipfs/bafy3/metadata.json'],
    ['ipfs://bafy4/a b/c#d.png', 'ipfs', 'mainnet', 'https://ipfs.io/ipfs/bafy4/a%20b/c%23d.png'],
    ['ipfs://bafy5/../../x?y', 'ipfs', 'mainnet', 'https://ipfs.io/ipfs/bafy5/x%3Fy'],
    ['../x?y#z', 'transaction', 'mainnet', 'https://blockchair.com/bitcoin-cash/transaction/..%2Fx%3Fy%23z'],
  ])('links %s (%s, %s)', (value, type, network, url) => {
    expect(explorerUrl(value, type, network)).toBe(url);
  });

  it('opens nothing for an unknown type', () => {
    expect(explorerUrl('x', 'block')).toBeNull();
  });

  it('opens the address through the shell without the click reaching its parent, and logs a failure', async () => {
    const fake = installFakeBridge({ replies: { 'plugin:shell|open': { error: 'refused' } } });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const parentClick = vi.fn();
    render(
      <div onClick={parentClick}>
        <ExplorerLink value="tx1" type="transaction" />
      </div>,
    );
    const chip = screen.getByTitle('Click to view: tx1');
    fireEvent.click(chip);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to open URL:', 'refused'));
    expect(parentClick).not.toHaveBeenCalled();
    expect(fake.callsOf('plugin:shell|open')[0].args).toEqual({
      path: 'https://blockchair.com/bitcoin-cash/transaction/tx1',
    });
  });

  it('opens an ipfs:// link with a file at the gateway address of the file', async () => {
    const fake = installFakeBridge({ replies: { 'plugin:shell|open': { result: null } } });
    render(<ExplorerLink value="ipfs://bafyCid/bcmr.json" type="ipfs" />);
    fireEvent.click(screen.getByTitle('Click to view: ipfs://bafyCid/bcmr.json'));
    await vi.waitFor(() =>
      expect(fake.callsOf('plugin:shell|open')[0]?.args).toEqual({ path: 'https://ipfs.io/ipfs/bafyCid/bcmr.json' }),
    );
  });
});

describe('GlassButton and GlassInput', () => {
  it('a loading button ignores clicks even when not disabled, and shows the spinner', () => {
    const click = vi.fn();
    render(
      <GlassButton loading onClick={click}>
        Save
      </GlassButton>,
    );
    fireEvent.click(screen.getByRole('button', { name: /Save/ }));
    expect(click).not.toHaveBeenCalled();
    expect(screen.getByText('⚙️')).toBeTruthy();
  });

  it('a plain button defaults to type "button" and passes clicks', () => {
    const click = vi.fn();
    render(<GlassButton onClick={click}>Go</GlassButton>);
    const button = screen.getByRole('button', { name: 'Go' });
    expect(button.getAttribute('type')).toBe('button');
    expect(button.className).toContain('glass-button-primary');
    fireEvent.click(button);
    expect(click).toHaveBeenCalledTimes(1);
  });

  it('shows the label and the error of an input', () => {
    render(<GlassInput label="Name" error="Required" value="" onChange={() => undefined} />);
    const input = screen.getByLabelText('Name');
    expect(input.className).toContain('has-error');
    expect(screen.getByText('Required')).toBeTruthy();
  });
});
