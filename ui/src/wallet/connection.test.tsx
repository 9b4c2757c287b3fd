// The shared connection state and the connect panel against the scripted wallet: pairing by QR
// code, the wallet's key named or recovered from a signed message (and refused when it is not the
// address's own), stored sessions, and the module's registry.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addressOf, createFakeWallet, publicKeyOf, signMessageWith, TEST_SECRET_KEY } from './fakeWallet';
import type { FakeWallet, FakeWalletScript } from './fakeWallet';
import { shortAddress, WalletConnectPanel } from './WalletConnectPanel';
import { IDENTITY_PREFIX, useWalletConnect, WalletConnectProvider } from './WalletConnectProvider';
import type { WalletConnectValue } from './WalletConnectProvider';
import { bitcoinMessageHash, keyMatchesAddress, recoverMessagePublicKey } from './walletMessage';
import * as wc from './walletConnectService';

let wallet: FakeWallet;
let state: WalletConnectValue;

function Probe() {
  state = useWalletConnect();
  return null;
}

function mount(script: FakeWalletScript) {
  wallet = createFakeWallet(script);
  let release!: () => void;
  const gate = new Promise<void>((ok) => (release = ok));
  // The wallet answers the pairing only when the test lets it.
  const connect = wallet.connect.bind(wallet);
  wallet.connect = async (args) => {
    const pairing = await connect(args);
    return { uri: pairing.uri, approval: async () => (await gate, pairing.approval()) };
  };
  wc.setSignClientFactory(async () => wallet);
  render(
    <WalletConnectProvider>
      <WalletConnectPanel />
      <Probe />
    </WalletConnectProvider>,
  );
  return release;
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => wc.setSignClientFactory(null));

describe('WalletConnectPanel with the provider', () => {
  it('pairs by QR code, then lists the wallet with the key it names; no signature is asked', async () => {
    const release = mount({ namesKey: true });
    fireEvent.click(screen.getByText('Connect Wallet'));
    const qr = await screen.findByRole('img', { name: 'WalletConnect pairing QR code' });
    expect(qr.getAttribute('width')).toBe('200');
    expect(qr.getAttribute('data-level')).toMatch(/^[LMQH]$/);
    const uri = screen.getByLabelText('Pairing URI') as HTMLInputElement;
    expect(uri.value).toMatch(/^wc:fake/);
    expect(screen.getByText('Scan with your BCH wallet, or copy the URI below:')).toBeTruthy();
    expect(screen.getByText('Waiting for wallet to connect...')).toBeTruthy();
    expect(state.connecting).toBe(true);
    await act(async () => release());
    await waitFor(() => expect(state.publicKey).toBe(publicKeyOf(TEST_SECRET_KEY)));
    expect(state.publicKeySource).toBe('wallet');
    expect(state.address).toBe(addressOf(TEST_SECRET_KEY));
    expect(state.wcUri).toBeNull();
    expect(screen.getByText(shortAddress(state.address!)).getAttribute('title')).toBe(state.address);
    expect(screen.getByText('+ Connect Another Wallet')).toBeTruthy();
    expect(wallet.calls.map((c) => c.method)).toEqual(['bch_getAddresses']);
    expect(state.getSessionForVelm(publicKeyOf(TEST_SECRET_KEY))?.topic).toBe(state.sessions[0].topic);
    expect(state.getSessionForVelm('')).toBeNull();

    fireEvent.click(screen.getByTitle('Disconnect this wallet'));
    await screen.findByText('Connect Wallet');
    expect(wallet.disconnected).toEqual([{ topic: expect.any(String), reason: { code: 6000, message: 'User disconnected' } }]);
  });

  it('recovers the key of a wallet paired now that names none, from one signed identity message', async () => {
    const release = mount({ namesKey: false });
    fireEvent.click(screen.getByText('Connect Wallet'));
    await screen.findByLabelText('Pairing URI');
    await act(async () => release());
    await waitFor(() => expect(state.publicKeySource).toBe('recovered'));
    expect(state.publicKey).toBe(publicKeyOf(TEST_SECRET_KEY));
    expect(state.recoveringPubkey).toBe(false);
    const signs = wallet.calls.filter((c) => c.method === 'bch_signMessage');
    expect(signs).toEqual([
      {
        method: 'bch_signMessage',
        topic: state.sessions[0].topic,
        params: { message: IDENTITY_PREFIX + state.address, userPrompt: 'Verify your identity for Velm creation' },
      },
    ]);
  });

  it('takes no key that is not the one behind the session address', async () => {
    // The wallet's account is another key's address: named and recovered keys are both refused.
    const release = mount({ namesKey: true, address: addressOf('22'.repeat(32)) });
    fireEvent.click(screen.getByText('Connect Wallet'));
    await screen.findByLabelText('Pairing URI');
    await act(async () => release());
    await waitFor(() => expect(wallet.calls.map((c) => c.method)).toEqual(['bch_getAddresses', 'bch_signMessage']));
    await waitFor(() => expect(state.recoveringPubkey).toBe(false));
    expect(state.connected).toBe(true);
    expect(state.publicKey).toBeNull();
  });

  it('shows nothing for a declined pairing and the error of a failed one', async () => {
    const release = mount({ pairing: 'reject' });
    release();
    fireEvent.click(screen.getByText('Connect Wallet'));
    await waitFor(() => expect(state.connecting).toBe(false));
    expect(state.error).toBeNull();
    expect(screen.getByText('Connect Wallet')).toBeTruthy();
    wallet.script.pairing = 'no-address';
    fireEvent.click(screen.getByText('Connect Wallet'));
    expect(await screen.findByText('Wallet did not provide a BCH address')).toBeTruthy();
    wallet.script.pairing = 'no-uri';
    fireEvent.click(screen.getByText('Connect Wallet'));
    expect(await screen.findByText('Failed to generate WalletConnect URI')).toBeTruthy();
  });

  it('restores a stored session that answers the ping without asking it to sign; a stale one is cleaned up', async () => {
    const address = addressOf(TEST_SECRET_KEY);
    mount({
      namesKey: false,
      stored: [
        { session: { topic: 'stale-topic', namespaces: { bch: { accounts: [`bch:${address}`] } } }, alive: false },
        { session: { topic: 'eth-topic', namespaces: { eip155: { accounts: ['eip155:1:0x1'] } } }, alive: true },
        { session: { topic: 'live-topic', namespaces: { bch: { accounts: [`bch:${address}`] } } }, alive: true },
      ],
    });
    await waitFor(() => expect(state.sessions.map((s) => s.topic)).toEqual(['live-topic']));
    await waitFor(() => expect(wallet.calls.map((c) => c.method)).toEqual(['bch_getAddresses']));
    expect(state.publicKey).toBeNull();
    expect(wallet.disconnected).toEqual([{ topic: 'stale-topic', reason: { code: 6000, message: 'Stale session cleanup' } }]);
    expect(wallet.deleted).toEqual(['stale-topic']);
    // The wallet moves to another address; an empty list changes nothing; then it ends the session.
    act(() => wallet.emit('session_event', { topic: 'live-topic', params: { event: { name: 'addressesChanged', data: [{ address: 'bitcoincash:qnew' }] } } }));
    await waitFor(() => expect(state.address).toBe('bitcoincash:qnew'));
    act(() => wallet.emit('session_event', { topic: 'live-topic', params: { event: { name: 'addressesChanged', data: [] } } }));
    expect(state.address).toBe('bitcoincash:qnew');
    act(() => wallet.emit('session_delete', { topic: 'live-topic' }));
    await screen.findByText('Connect Wallet');
  });
});

describe('outside a provider', () => {
  it('yields an empty state whose signing gives empty texts', async () => {
    render(<Probe />);
    expect(state.connected).toBe(false);
    expect(state.address).toBeNull();
    expect(await state.signTransaction('{}')).toEqual({ signedTransaction: '', signedTransactionHash: '' });
  });
});

describe('signed messages', () => {
  it('recovers the test key from its signature, refuses bad lengths and flags', async () => {
    const message = IDENTITY_PREFIX + 'bitcoincash:qtest';
    expect(await recoverMessagePublicKey(message, signMessageWith(TEST_SECRET_KEY, message))).toBe(publicKeyOf(TEST_SECRET_KEY));
    // Another message gives another key.
    expect(await recoverMessagePublicKey(message + '!', signMessageWith(TEST_SECRET_KEY, message))).not.toBe(publicKeyOf(TEST_SECRET_KEY));
    await expect(recoverMessagePublicKey(message, btoa('x'.repeat(64)))).rejects.toThrow(
      'Invalid signature length: expected 65 bytes, got 64',
    );
    const raw = Uint8Array.from(atob(signMessageWith(TEST_SECRET_KEY, message)), (c) => c.charCodeAt(0));
    raw[0] = 35;
    await expect(recoverMessagePublicKey(message, btoa(String.fromCharCode(...raw)))).rejects.toThrow(
      'Invalid recovery flag: 35 (expected 27-34)',
    );
  });

  it('hashes with the length as a variable-length integer and refuses longer messages', () => {
    expect(Array.from(bitcoinMessageHash('')).length).toBe(32);
    // Lengths 252 and 253 take one and three bytes: different digests, no failure.
    expect(bitcoinMessageHash('a'.repeat(252))).not.toEqual(bitcoinMessageHash('a'.repeat(253)));
    expect(() => bitcoinMessageHash('a'.repeat(65535))).not.toThrow();
    expect(() => bitcoinMessageHash('a'.repeat(65536))).toThrow('Varint too large: 65536');
  });

  it('matches a key only with its own pay-to-public-key-hash address', async () => {
    const key = publicKeyOf(TEST_SECRET_KEY);
    expect(await keyMatchesAddress(key, addressOf(TEST_SECRET_KEY))).toBe(true);
    expect(await keyMatchesAddress(key, addressOf('22'.repeat(32)))).toBe(false);
    expect(await keyMatchesAddress(key, 'bitcoincash:not-an-address')).toBe(false);
    expect(await keyMatchesAddress('zz', addressOf(TEST_SECRET_KEY))).toBe(false);
  });

  it('shortens long addresses', () => {
    const rest = 'q' + 'p'.repeat(36) + 'wxyz9';
    expect(rest.length).toBe(42);
    expect(shortAddress('bitcoincash:' + rest)).toBe('bitcoincash:qppppp...xyz9');
    expect(shortAddress('a'.repeat(20))).toBe('a'.repeat(20));
    expect(shortAddress('b'.repeat(10) + 'c'.repeat(11))).toBe('bbbbbb...cccc');
  });
});
