// A socket to the local live-update endpoint whose JSON messages reach the hook's owner. The
// relationships screen creates it without connecting, so nothing opens it today.
import { useCallback, useEffect, useRef, useState } from 'react';

export const LIVE_UPDATES_URL = 'ws://localhost:8765';

export interface LiveUpdatesOptions {
  onUpdate?: (message: unknown) => void;
  autoConnect?: boolean;
  reconnectDelay?: number;
}

export function useLiveUpdates({ onUpdate, autoConnect = true, reconnectDelay = 3000 }: LiveUpdatesOptions = {}) {
  const [isConnected, setConnected] = useState(false);
  const [lastUpdate, setLastUpdate] = useState<unknown>(null);
  const socket = useRef<WebSocket | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ onUpdate, autoConnect, reconnectDelay });
  latest.current = { onUpdate, autoConnect, reconnectDelay };

  const connect = useCallback(function open() {
    if (socket.current) {
      const old = socket.current;
      socket.current = null;
      try {
        old.close();
      } catch (error) {
        console.warn('[WS] Error closing existing connection:', error);
      }
    }
    let ws: WebSocket;
    try {
      ws = new WebSocket(LIVE_UPDATES_URL);
    } catch (error) {
      console.warn('[WS] Failed to create WebSocket (server may not be running):', error);
      setConnected(false);
      return;
    }
    socket.current = ws;
    // A socket the hook has let go of (closed or replaced) changes nothing any more.
    const mine = () => socket.current === ws;
    ws.onopen = () => {
      if (mine()) setConnected(true);
    };
    ws.onmessage = (event: MessageEvent) => {
      if (!mine()) return;
      let message: unknown;
      try {
        message = JSON.parse(String(event.data));
      } catch (error) {
        console.error('Failed to parse WebSocket message:', error);
        return;
      }
      setLastUpdate(message);
      latest.current.onUpdate?.(message);
    };
    ws.onerror = () => undefined;
    ws.onclose = () => {
      if (!mine()) return;
      socket.current = null;
      setConnected(false);
      if (latest.current.autoConnect) timer.current = setTimeout(open, latest.current.reconnectDelay);
    };
  }, []);

  const disconnect = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const ws = socket.current;
    socket.current = null;
    if (ws) {
      try {
        ws.close();
      } catch (error) {
        console.warn('[WS] Error closing connection:', error);
      }
    }
    setConnected(false);
  }, []);

  useEffect(() => {
    if (autoConnect) connect();
    return disconnect;
  }, [autoConnect, connect, disconnect]);

  return { isConnected, lastUpdate, connect, disconnect };
}
