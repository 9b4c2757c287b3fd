// The owner's wallet sessions shared by every screen: the registry of walletConnectService with
// each session's public key, named by the wallet or recovered from a signed identity message.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { errorText } from '../shell/bridge';
import * as wc from './walletConnectService';
import type { BeforeBroadcast, SessionEntry, SigningResult } from './walletConnectService';
import { broadcastTold, broadcastUnsure, type UnsureBroadcast } from './broadcastFailure';
import { keyMatchesAddress, recoverMessagePublicKey } from './walletMessage';

export interface ProviderSession extends SessionEntry {
  publicKey?: string;
  publicKeySource?: 'wallet' | 'recovered';
}

export interface WalletConnectValue {
  sessions: ProviderSession[];
  connected: boolean;
  address: string | null;
  publicKey: string | null;
  publicKeySource: 'wallet' | 'recovered' | null;
  recoveringPubkey: boolean;
  connecting: boolean;
  wcUri: string | null;
  error: string | null;
  connect: () => Promise<void>;
  disconnect: () => Promise<void>;
  disconnectSession: (topic: string) => Promise<void>;
  getSessionForVelm: (ownerPubkey: string) => ProviderSession | null;
  signTransaction: (wcTransaction: string, beforeBroadcast?: BeforeBroadcast) => Promise<SigningResult>;
  signTransactionWith: (topic: string, wcTransaction: string, beforeBroadcast?: BeforeBroadcast) => Promise<SigningResult>;
  signMessage: (message: string, userPrompt: string) => Promise<string>;
  /** What a signing's failure left when the transaction may have been sent, else null. */
  broadcastUnsure: (failure: unknown) => UnsureBroadcast | null;
  /** The plain sentence of a failed broadcast, or null. */
  broadcastTold: (failure: unknown) => string | null;
  getTokens: () => Promise<unknown>;
  getBalance: () => Promise<unknown>;
}

export const IDENTITY_PREFIX = 'Velms identity verification: ';
export const IDENTITY_PROMPT = 'Verify your identity for Velm creation';
const COMPRESSED_KEY = /^0[23][0-9a-fA-F]{64}$/;

const emptySigning = async (): Promise<SigningResult> => ({ signedTransaction: '', signedTransactionHash: '' });
const EMPTY: WalletConnectValue = {
  sessions: [],
  connected: false,
  address: null,
  publicKey: null,
  publicKeySource: null,
  recoveringPubkey: false,
  connecting: false,
  wcUri: null,
  error: null,
  connect: async () => {},
  disconnect: async () => {},
  disconnectSession: async () => {},
  getSessionForVelm: () => null,
  signTransaction: emptySigning,
  signTransactionWith: emptySigning,
  signMessage: async () => '',
  broadcastUnsure,
  broadcastTold,
  getTokens: async () => null,
  getBalance: async () => null,
};

const Context = createContext<WalletConnectValue>(EMPTY);

export function useWalletConnect(): WalletConnectValue {
  return useContext(Context);
}

export function WalletConnectProvider({ children }: { children?: ReactNode }) {
  const [sessions, setSessions] = useState<ProviderSession[]>([]);
  const [connecting, setConnecting] = useState(false);
  const [wcUri, setWcUri] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [recoveringPubkey, setRecovering] = useState(false);
  const lookedAt = useRef(new Set<string>());
  const connectedHere = useRef(new Set<string>());
  const sessionsRef = useRef<ProviderSession[]>([]);
  sessionsRef.current = sessions;

  // The registry's entries, each keeping the key already found for its topic.
  const mirror = useCallback((entries: SessionEntry[]) => {
    setSessions((held) =>
      entries.map((e) => {
        const known = held.find((h) => h.topic === e.topic);
        return known?.publicKey ? { ...e, publicKey: known.publicKey, publicKeySource: known.publicKeySource } : { ...e };
      }),
    );
  }, []);

  useEffect(() => {
    const off = wc.onSessionsChange(mirror);
    const now = wc.getAllSessions();
    if (now.length > 0) mirror(now);
    wc.initClient().catch(() => {
      // no client: no stored sessions
    });
    return off;
  }, [mirror]);

  const setKey = useCallback((topic: string, publicKey: string, source: 'wallet' | 'recovered') => {
    setSessions((held) => held.map((s) => (s.topic === topic ? { ...s, publicKey, publicKeySource: source } : s)));
  }, []);

  // Looks for each new session's public key, at most once per topic.
  const count = sessions.length;
  useEffect(() => {
    if (count === 0) return;
    void (async () => {
      for (const s of sessionsRef.current) {
        if (s.publicKey || lookedAt.current.has(s.topic)) continue;
        lookedAt.current.add(s.topic);
        try {
          const named = (await wc.getAddresses(s.topic)).find((a) => typeof a?.publicKey === 'string' && a.publicKey);
          // A key counts only when it is the one behind the session's own address.
          if (named && (await keyMatchesAddress(named.publicKey as string, s.address))) {
            setKey(s.topic, named.publicKey as string, 'wallet');
            continue;
          }
        } catch {
          // fall through to the signed message
        }
        // Only a wallet paired in this run is asked to sign anything.
        if (!connectedHere.current.has(s.topic)) continue;
        setRecovering(true);
        try {
          const message = IDENTITY_PREFIX + s.address;
          const signature = await wc.signMessage(message, IDENTITY_PROMPT, s.topic);
          const key = await recoverMessagePublicKey(message, signature);
          if (COMPRESSED_KEY.test(key) && (await keyMatchesAddress(key, s.address))) setKey(s.topic, key, 'recovered');
        } catch {
          // the session stays without a key; the user types it
        } finally {
          setRecovering(false);
        }
      }
    })();
  }, [count, setKey]);

  const connect = useCallback(async () => {
    setConnecting(true);
    setError(null);
    setWcUri(null);
    try {
      const entry = await wc.connect((uri) => setWcUri(uri));
      connectedHere.current.add(entry.topic);
      setWcUri(null);
    } catch (e) {
      setWcUri(null);
      const text = errorText(e);
      if (!text.includes('rejected')) setError(text);
    } finally {
      setConnecting(false);
    }
  }, []);

  const disconnect = useCallback(async () => {
    await wc.disconnectAll();
    lookedAt.current.clear();
    connectedHere.current.clear();
  }, []);

  const disconnectSession = useCallback(async (topic: string) => {
    await wc.disconnectSession(topic);
    lookedAt.current.delete(topic);
    connectedHere.current.delete(topic);
  }, []);

  const value = useMemo<WalletConnectValue>(() => {
    const first = sessions[0];
    return {
      sessions,
      connected: sessions.length > 0,
      address: first?.address ?? null,
      publicKey: first?.publicKey ?? null,
      publicKeySource: first?.publicKeySource ?? null,
      recoveringPubkey,
      connecting,
      wcUri,
      error,
      connect,
      disconnect,
      disconnectSession,
      getSessionForVelm: (key) => (key ? (sessions.find((s) => s.publicKey === key) ?? null) : null),
      signTransaction: (tx, before) => wc.signTransaction(tx, first?.topic, before),
      signTransactionWith: (topic, tx, before) => wc.signTransaction(tx, topic, before),
      signMessage: (message, prompt) => wc.signMessage(message, prompt, first?.topic),
      broadcastUnsure,
      broadcastTold,
      getTokens: () => wc.getTokens(first?.topic),
      getBalance: () => wc.getBalance(first?.topic),
    };
  }, [sessions, recoveringPubkey, connecting, wcUri, error, connect, disconnect, disconnectSession]);

  return <Context.Provider value={value}>{children}</Context.Provider>;
}
