// Broadcasting a signed transaction: the Electrum-protocol servers in their order (JSON-RPC 2.0
// over WebSocket), then the block explorer's REST push endpoint.
import { errorText } from '../shell/bridge';
import { PUSH_PATH, checkServiceUrl, walletSettings } from './walletSettings';

export interface BroadcastRoutes {
  electrumServers: string[];
  explorerBase: string;
  /** The one timer of a server's whole exchange. */
  timeoutMs?: number;
}

export interface BroadcastDeps {
  WebSocket?: typeof WebSocket;
  fetch?: typeof fetch;
}

export const ELECTRUM_TIMEOUT_MS = 15_000;

/** Sends the hex to one Electrum server; resolves with the transaction id. */
export function broadcastViaElectrumServer(
  hex: string,
  server: string,
  timeoutMs = ELECTRUM_TIMEOUT_MS,
  deps: BroadcastDeps = {},
): Promise<string> {
  const Socket = deps.WebSocket ?? globalThis.WebSocket;
  return new Promise<string>((resolve, reject) => {
    let socket: WebSocket;
    let settled = false;
    // eslint-disable-next-line prefer-const -- finish reads it and may run before the timer is set
    let timer: ReturnType<typeof setTimeout> | undefined;
    const close = () => {
      try {
        socket.close();
      } catch {
        // already closed
      }
    };
    const finish = (error: Error | null, txid?: string) => {
      if (settled) return;
      settled = true;
      if (timer !== undefined) clearTimeout(timer);
      if (error) reject(error);
      else resolve(txid as string);
    };
    try {
      checkServiceUrl(server, 'wss:');
      socket = new Socket(server);
    } catch {
      finish(new Error(`WebSocket error connecting to ${server}`));
      return;
    }
    timer = setTimeout(() => {
      close();
      finish(new Error(`Timeout connecting to ${server}`));
    }, timeoutMs);
    socket.onopen = () => {
      socket.send(JSON.stringify({ jsonrpc: '2.0', method: 'server.version', params: ['Velms', '1.4'], id: 1 }));
    };
    socket.onmessage = (event: MessageEvent) => {
      let reply: { id?: unknown; error?: unknown; result?: unknown };
      try {
        reply = JSON.parse(String(event.data));
      } catch {
        close();
        finish(new Error(`Invalid response from ${server}`));
        return;
      }
      if (reply?.id === 1) {
        socket.send(JSON.stringify({ jsonrpc: '2.0', method: 'blockchain.transaction.broadcast', params: [hex], id: 2 }));
        return;
      }
      if (reply?.id !== 2) return;
      close();
      if (reply.error !== undefined && reply.error !== null) {
        const e = reply.error as { message?: unknown };
        finish(new Error(typeof e === 'object' && e.message !== undefined ? String(e.message) : JSON.stringify(reply.error)));
        return;
      }
      if (typeof reply.result === 'string' && reply.result.length === 64) {
        finish(null, reply.result);
        return;
      }
      finish(new Error(typeof reply.result === 'string' ? reply.result : JSON.stringify(reply.result)));
    };
    socket.onerror = () => finish(new Error(`WebSocket error connecting to ${server}`));
  });
}

async function pushViaRest(hex: string, base: string, deps: BroadcastDeps): Promise<string> {
  const doFetch = deps.fetch ?? globalThis.fetch;
  checkServiceUrl(base, 'https:');
  const response = await doFetch(base.replace(/\/+$/, '') + PUSH_PATH, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ data: hex }),
  });
  const body = (await response.json()) as {
    data?: { transaction_hash?: unknown };
    context?: { error?: unknown };
    error?: unknown;
  } | null;
  const txid = body?.data?.transaction_hash;
  if (response.ok && typeof txid === 'string' && txid !== '') return txid;
  const why = body?.context?.error ?? body?.error;
  throw new Error(why ? String(why) : 'REST broadcast failed');
}

/** Every route in turn; resolves with the first transaction id. */
export async function broadcastTransaction(
  hex: string,
  routes: BroadcastRoutes = walletSettings(),
  deps: BroadcastDeps = {},
): Promise<string> {
  let lastServerError: Error | null = null;
  for (const server of routes.electrumServers) {
    try {
      return await broadcastViaElectrumServer(hex, server, routes.timeoutMs ?? ELECTRUM_TIMEOUT_MS, deps);
    } catch (error) {
      const e = error instanceof Error ? error : new Error(errorText(error));
      console.error(`[WC] Broadcast via ${server} failed:`, e.message);
      lastServerError = e;
      // The network refused the transaction itself: no other route will take it.
      if (e.message.includes('mandatory-script') || e.message.includes('scriptpubkey')) throw e;
    }
  }
  console.log('[WC] Trying REST API fallback...');
  try {
    return await pushViaRest(hex, routes.explorerBase, deps);
  } catch (error) {
    const e = error instanceof Error ? error : new Error(errorText(error));
    console.error('[WC] REST broadcast failed:', e.message);
    if (lastServerError && !lastServerError.message.includes('Timeout') && !lastServerError.message.includes('WebSocket error')) {
      throw lastServerError;
    }
    throw e;
  }
}
