// The dashboard's wallet scan: the velm NFTs the connected wallet holds, and the import of those
// not yet in the account, one after another, with the account's IPFS backup refreshed after at
// least one import. The import ends with its outcome (how many were imported, and each entry that
// failed), shown in the dialog at once. A clean import closes the dialog after a pause and hands
// the outcome to the dashboard's notice; an import with failures keeps the dialog and its list.
import { useRef, useState } from 'react';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { WalletVelmInfo } from '../../shell/generated/commands';
import { useVelmStore } from '../../shell/VelmStore';
import { refreshIpfsBackup } from './ipfsBackup';
import { failureText } from '../../common/plainError';

export type ImportStep = 'downloading' | 'uploading' | 'done';

export interface ImportProgress {
  current: number;
  total: number;
  name: string;
  step: ImportStep;
}

export interface ScanOptions {
  userId: string;
  password: string;
  /** Whether the pinning service's key is stored (null: not known yet). */
  pinataConfigured: boolean | null;
  /** The pause between the end of an import of at least one velm and the dialog's close (ms). */
  closeDelayMs?: number;
  /** Told the outcome of a clean import (no entry failed) when it has closed the dialog. */
  onImported?: (outcome: string, failed: boolean) => void;
}

export function useWalletScan({ userId, password, pinataConfigured, closeDelayMs = 1200, onImported }: ScanOptions) {
  const [open, setOpen] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [importing, setImporting] = useState(false);
  const [results, setResults] = useState<WalletVelmInfo[]>([]);
  const [note, setNote] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<string | null>(null);
  // How many velms the import that ended with `outcome` brought in.
  const [outcomeImported, setOutcomeImported] = useState(0);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const busy = useRef(false);
  // Each scan and each close takes a number: a scan's reply that arrives after the dialog was
  // closed (or scanned again) is dropped.
  const seq = useRef(0);

  const clear = () => {
    setResults([]);
    setNote(null);
    setOutcome(null);
    setOutcomeImported(0);
    setProgress(null);
  };

  const close = () => {
    if (importing) return;
    seq.current += 1;
    busy.current = false;
    setScanning(false);
    setOpen(false);
    clear();
  };

  const scan = async (walletAddress: string) => {
    if (busy.current || !walletAddress) return;
    busy.current = true;
    const mine = ++seq.current;
    clear();
    setScanning(true);
    try {
      const reply = await command('scan_wallet', { userId, walletAddress });
      if (mine !== seq.current) return;
      if (reply?.success && Array.isArray(reply.velms)) {
        setResults(reply.velms);
        if (reply.velms.length === 0) setNote('No Velms found for this wallet address.');
      } else {
        setNote(failureText('Scan failed', reply?.error));
      }
    } catch (error) {
      if (mine === seq.current) setNote(failureText('Scan failed', error));
    } finally {
      if (mine === seq.current) {
        setScanning(false);
        busy.current = false;
      }
    }
  };

  const importAll = async () => {
    const pending = results.filter((v) => !v.already_imported);
    if (busy.current || !userId || !password || pending.length === 0) return;
    busy.current = true;
    setImporting(true);
    setOutcome(null);
    setOutcomeImported(0);
    const failures: string[] = [];
    let imported = 0;
    try {
      for (const [index, entry] of pending.entries()) {
        setProgress({ current: index + 1, total: pending.length, name: entry.velm_name, step: 'downloading' });
        try {
          const reply = await command('import_from_wallet', { userId, walletWif: '', categoryId: entry.category_id, password });
          if (reply?.success) {
            imported += 1;
            window.dispatchEvent(new CustomEvent('velm-created', { detail: { velm_id: reply.velm_id } }));
            // Dimmed from now on, and never sent again.
            setResults((list) => list.map((v) => (v === entry ? { ...v, already_imported: true } : v)));
          } else {
            failures.push(`${entry.velm_name}: ${reply?.error ?? ''}`);
          }
        } catch (error) {
          failures.push(`${entry.velm_name}: ${errorText(error)}`);
        }
      }
      if (imported > 0) useVelmStore.getState().reload();
      if (imported > 0 && pinataConfigured === true) {
        setProgress({ current: pending.length, total: pending.length, name: 'All Velms', step: 'uploading' });
        await refreshIpfsBackup(userId, password, 'IPFS sync after import failed (non-fatal):');
      }
      const summary =
        `Imported ${imported} of ${pending.length} Velm(s).` +
        (failures.length > 0 ? `\n${failures.length} failed:\n${failures.join('\n')}` : '');
      setOutcomeImported(imported);
      setOutcome(summary);
      if (imported > 0) {
        setProgress({ current: pending.length, total: pending.length, name: 'All Velms', step: 'done' });
        await new Promise((resolve) => setTimeout(resolve, closeDelayMs));
        // A clean import closes the dialog; one with failures keeps them listed, to try again.
        if (failures.length === 0) {
          setOpen(false);
          clear();
          onImported?.(summary, false);
        }
      }
    } catch (error) {
      setOutcomeImported(0);
      setOutcome(failureText('Import failed', error));
    } finally {
      setProgress(null);
      setImporting(false);
      busy.current = false;
    }
  };

  return { open, setOpen, scanning, importing, results, note, outcome, outcomeImported, progress, scan, importAll, close };
}

export type WalletScanState = ReturnType<typeof useWalletScan>;
