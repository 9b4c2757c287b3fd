// A stand-in for the shell's `window.__VELMS__`, for unit tests and browser tests.
//
// It answers commands from a table of canned replies (plain data, so a browser test can pass it
// into the page) or from handler functions (unit tests), records every call, and delivers events
// that a test fires. This file imports nothing so the browser tests can load it on its own.

export type FakeReply =
  | { result: unknown; delayMs?: number }
  | { error: string; delayMs?: number }
  | { pending: true };

export type FakeHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeBridgeConfig {
  windowLabel?: string;
  /** Canned replies by command name; a list is used one entry per call, its last entry repeating. */
  replies?: Record<string, FakeReply | FakeReply[]>;
  /** Handlers by command name; they win over canned replies. Throwing rejects the call. */
  handlers?: Record<string, FakeHandler>;
  /** Reply for commands without an entry; by default they fail like an unknown command. */
  fallback?: FakeReply;
}

export interface FakeCall {
  name: string;
  args: Record<string, unknown>;
}

export interface FakeEmit {
  target: string | null;
  event: string;
  payload: unknown;
}

type Listener = (e: { event: string; payload: unknown }) => void;

/**
 * The framework commands ("plugin:<plugin>|<command>") the shell's access table grants, by window:
 * every window with grants holds the first list, the main window the second as well. The fake
 * refuses any other as the shell does, whatever reply a test gives it, so a page that calls one
 * fails here as it would in the program.
 */
export const GRANTED_TO_EVERY_WINDOW: Readonly<Record<string, readonly string[]>> = {
  app: ['bundle_type', 'identifier', 'name', 'register_listener', 'remove_listener', 'version', 'framework_version'],
  event: ['emit', 'emit_to', 'listen', 'unlisten'],
  image: ['from_bytes', 'from_path', 'new', 'rgba', 'size'],
  menu: ['append', 'create_default', 'get', 'insert', 'is_checked', 'is_enabled', 'items', 'new', 'popup', 'prepend', 'remove',
    'remove_at', 'set_accelerator', 'set_as_app_menu', 'set_as_help_menu_for_nsapp', 'set_as_window_menu',
    'set_as_windows_menu_for_nsapp', 'set_checked', 'set_enabled', 'set_icon', 'set_text', 'text'],
  path: ['basename', 'dirname', 'extname', 'is_absolute', 'join', 'normalize', 'resolve', 'resolve_directory'],
  resources: ['close'],
  tray: ['get_by_id', 'new', 'remove_by_id', 'set_icon', 'set_icon_as_template', 'set_menu', 'set_show_menu_on_left_click',
    'set_temp_dir_path', 'set_title', 'set_tooltip', 'set_visible'],
  webview: ['get_all_webviews', 'internal_toggle_devtools', 'webview_position', 'webview_size'],
  window: ['available_monitors', 'current_monitor', 'cursor_position', 'get_all_windows', 'inner_position', 'inner_size',
    'internal_toggle_maximize', 'is_always_on_top', 'is_closable', 'is_decorated', 'is_enabled', 'is_focused', 'is_fullscreen',
    'is_maximizable', 'is_maximized', 'is_minimizable', 'is_minimized', 'is_resizable', 'is_visible', 'monitor_from_point',
    'outer_position', 'outer_size', 'primary_monitor', 'scale_factor', 'theme', 'title'],
};
export const GRANTED_TO_MAIN: Readonly<Record<string, readonly string[]>> = {
  dialog: ['ask', 'confirm', 'message', 'open', 'save'],
  fs: ['copy_file', 'create', 'exists', 'fstat', 'ftruncate', 'lstat', 'mkdir', 'open', 'read', 'read_dir', 'read_file',
    'read_text_file', 'read_text_file_lines', 'read_text_file_lines_next', 'remove', 'rename', 'seek', 'stat', 'truncate',
    'unwatch', 'watch', 'write', 'write_file', 'write_text_file'],
  opener: ['open_url', 'reveal_item_in_dir'],
  shell: ['open'],
  updater: ['check', 'download', 'download_and_install', 'install'],
  process: ['restart'],
};

/** Whether the shell lets this window call the framework command `name` ("plugin:fs|read_file"). */
export function pluginCommandGranted(window: string, name: string): boolean {
  const m = /^plugin:([^|]+)\|(.+)$/.exec(name);
  if (!m) return false;
  const [, plugin, command] = m;
  const granted = (table: Readonly<Record<string, readonly string[]>>) => table[plugin]?.includes(command) ?? false;
  if (window === 'main') return granted(GRANTED_TO_EVERY_WINDOW) || granted(GRANTED_TO_MAIN);
  return window === 'visualizer' && granted(GRANTED_TO_EVERY_WINDOW);
}

export interface FakeBridge {
  windowLabel: string;
  invoke(name: string, args?: object): Promise<unknown>;
  listen(event: string, handler: Listener): Promise<number>;
  unlisten(event: string, id: number): void;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  // ---- test controls ----
  calls: FakeCall[];
  emitted: FakeEmit[];
  callsOf(name: string): FakeCall[];
  /** Delivers an event from the shell to this page's listeners. */
  fire(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  setReply(name: string, reply: FakeReply | FakeReply[]): void;
  setHandler(name: string, handler: FakeHandler): void;
}

/**
 * The shell's keeping of the page's storage writes until they are on disk (keep_storage_value and
 * its two companions), in memory as the shell does it, for a page that is given no reply of its own.
 */
function storageKeeping(): Record<string, FakeHandler> {
  const entries = new Map<string, { value: string | null; serial: number }>();
  let serial = 0;
  return {
    keep_storage_value: (a) => {
      serial += 1;
      entries.set(String(a.key), { value: typeof a.value === 'string' ? a.value : null, serial });
      return serial;
    },
    kept_storage_values: () => ({
      values: [...entries].sort(([a], [b]) => a.localeCompare(b)).map(([key, e]) => ({ key, value: e.value, serial: e.serial })),
      lost: [],
      lostUnnamed: 0,
      fullSeen: false,
      upTo: serial,
    }),
    forget_storage_values: (a) => {
      for (const [key, e] of entries) if (e.serial <= Number(a.upTo)) entries.delete(key);
      return true;
    },
  };
}

export function createFakeBridge(config: FakeBridgeConfig = {}): FakeBridge {
  const replies: Record<string, FakeReply | FakeReply[]> = { ...(config.replies ?? {}) };
  const handlers: Record<string, FakeHandler> = { ...(config.handlers ?? {}) };
  const keeping = storageKeeping();
  const served: Record<string, number> = {};
  const listeners = new Map<string, Map<number, Listener>>();
  let nextId = 1;

  function pickReply(name: string): FakeReply | undefined {
    const entry = replies[name];
    if (entry === undefined) return config.fallback;
    if (!Array.isArray(entry)) return entry;
    const index = served[name] ?? 0;
    served[name] = index + 1;
    return entry[Math.min(index, entry.length - 1)];
  }

  function deliver(event: string, payload: unknown): void {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const handler of [...forEvent.values()]) handler({ event, payload });
  }

  const fake: FakeBridge = {
    windowLabel: config.windowLabel ?? 'main',
    calls: [],
    emitted: [],

    async invoke(name: string, args?: object): Promise<unknown> {
      const callArgs = { ...((args ?? {}) as Record<string, unknown>) };
      fake.calls.push({ name, args: callArgs });
      if (name.startsWith('plugin:') && !pluginCommandGranted(fake.windowLabel, name)) throw `Command ${name} not allowed by ACL`;
      const handler = handlers[name] ?? (replies[name] === undefined ? keeping[name] : undefined);
      if (handler) return handler(callArgs);
      const reply = pickReply(name);
      if (!reply) throw `Command ${name} not found`;
      if ('pending' in reply) return new Promise(() => undefined);
      if (reply.delayMs) await new Promise((resolve) => setTimeout(resolve, reply.delayMs));
      if ('error' in reply) throw reply.error;
      return reply.result;
    },

    async listen(event: string, handler: Listener): Promise<number> {
      const id = nextId++;
      let forEvent = listeners.get(event);
      if (!forEvent) {
        forEvent = new Map();
        listeners.set(event, forEvent);
      }
      forEvent.set(id, handler);
      return id;
    },

    unlisten(event: string, id: number): void {
      listeners.get(event)?.delete(id);
    },

    async emit(event: string, payload?: unknown): Promise<void> {
      fake.emitted.push({ target: null, event, payload });
      deliver(event, payload);
    },

    async emitTo(label: string, event: string, payload?: unknown): Promise<void> {
      fake.emitted.push({ target: label, event, payload });
      if (label === fake.windowLabel) deliver(event, payload);
    },

    callsOf(name: string): FakeCall[] {
      return fake.calls.filter((call) => call.name === name);
    },

    fire(event: string, payload?: unknown): void {
      deliver(event, payload);
    },

    listenerCount(event: string): number {
      return listeners.get(event)?.size ?? 0;
    },

    setReply(name: string, reply: FakeReply | FakeReply[]): void {
      replies[name] = reply;
      served[name] = 0;
    },

    setHandler(name: string, handler: FakeHandler): void {
      handlers[name] = handler;
    },
  };
  return fake;
}

/** Creates a fake and installs it as the page's `window.__VELMS__`. */
export function installFakeBridge(config: FakeBridgeConfig = {}): FakeBridge {
  const fake = createFakeBridge(config);
  (window as unknown as { __VELMS__: FakeBridge }).__VELMS__ = fake;
  return fake;
}
