// The shown velm's wallet info: loaded when the velm, the user or the password changes, again every
// 30 s and after each action, here or elsewhere (onWalletChanged). A load for another velm than the
// last one is full (the card shows "Loading..." and never the previous velm's figures); any other is
// quiet and changes nothing on screen until its reply arrives. Only the newest load's reply is taken, and only while its velm is
// still the shown one; the timer starts nothing while a load is pending. A reply is read field by
// field (walletInfo.ts): what cannot be read shows as unknown and is named, the rest shows.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { Velm } from '../../shell/generated/commands';
import { onWalletChanged } from '../../shell/WalletStore';
import { readWalletReply, type WalletInfo } from '../walletInfo';

export const WALLET_REFRESH_MS = 30_000;
export const INFO_FAILED = 'Failed to fetch wallet info';

export type { WalletInfo } from '../walletInfo';

export function useWalletInfo(velm: Velm | null, userId: string | null, password: string | null) {
  const [info, setInfo] = useState<WalletInfo | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  /** A quiet reload that the backend refused: shown beside the figures, which stay. */
  const [refreshError, setRefreshError] = useState<string | null>(null);
  const [tick, setTick] = useState(0);
  const seq = useRef(0);
  const pending = useRef(0);
  const lastVelm = useRef<string | null>(null);
  const shown = useRef<string | null>(null);

  const velmId = velm?.velm_id ?? null;
  const address = velm?.wallet_address ?? '';
  const velmRef = useRef(velm);
  velmRef.current = velm;
  shown.current = velmId;

  useEffect(() => {
    const v = velmRef.current;
    if (!v || !velmId || !address || !userId || !password) {
      seq.current++;
      lastVelm.current = null;
      setInfo(null);
      setLoading(false);
      setLoadError(null);
      setRefreshError(null);
      return;
    }
    const full = lastVelm.current !== velmId;
    lastVelm.current = velmId;
    const mine = ++seq.current;
    const current = () => mine === seq.current && shown.current === velmId;
    if (full) {
      setInfo(null);
      setLoadError(null);
      setRefreshError(null);
      setLoading(true);
    }
    pending.current++;
    void (async () => {
      try {
        const reply = readWalletReply(await command('get_wallet_info', { userId, velmId, password }), v.wallet_address);
        if (!current()) return;
        if (reply.success) {
          setInfo(reply.info);
          setLoadError(null);
          setRefreshError(null);
        } else if (full) {
          setLoadError(reply.error ?? INFO_FAILED);
        } else {
          setRefreshError(reply.error ?? INFO_FAILED);
        }
      } catch (failure) {
        console.error('Failed to fetch wallet info:', errorText(failure));
        if (current() && full) setLoadError(INFO_FAILED);
      } finally {
        pending.current--;
        if (current() && full) setLoading(false);
      }
    })();
  }, [velmId, address, userId, password, tick]);

  // The timer: every 30 s while a velm is shown and a user is signed in, anew for each velm.
  const signedIn = !!userId && !!password;
  useEffect(() => {
    if (!velmId || !signedIn) return;
    const timer = setInterval(() => {
      if (pending.current > 0) return;
      setTick((n) => n + 1);
    }, WALLET_REFRESH_MS);
    return () => clearInterval(timer);
  }, [velmId, signedIn]);

  const reload = useCallback(() => setTick((n) => n + 1), []);
  // An act elsewhere (a sweep from the dashboard or a card) that changed the shown wallet reloads it.
  useEffect(
    () =>
      onWalletChanged((id) => {
        if (id === shown.current) reload();
      }),
    [reload],
  );
  return { info, loading, loadError, refreshError, reload };
}
