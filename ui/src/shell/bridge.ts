// The one door between the interface and the desktop shell.
//
// The shell injects `window.__VELMS__` into every page it serves (the name the shell gives the
// page bridge: config::page_names() on its side); nothing else in the interface touches that global. Program commands are plain names ("list_velms"); framework and plugin
// commands are "plugin:<plugin>|<command>" and are checked by the shell against the calling
// window's access table. Failures arrive as plain error texts.

import { fromBase64 } from './base64';
import { readEvent, type EventPayload } from './events';

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;

/** The global the shell injects before the page's own scripts run. */
export interface VelmsGlobal {
  windowLabel: string;
  invoke(name: string, args?: object): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<number>;
  unlisten(event: string, id: number): void;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __VELMS__?: VelmsGlobal;
  }
}

export type UnlistenFn = () => void;

export const BRIDGE_MISSING = 'The desktop shell is not available in this page';

function shell(): VelmsGlobal {
  const global = typeof window === 'undefined' ? undefined : window.__VELMS__;
  if (!global) throw BRIDGE_MISSING;
  return global;
}

/** Whether the page runs inside the shell (or under a fake of it). */
export function hasShell(): boolean {
  return typeof window !== 'undefined' && window.__VELMS__ !== undefined;
}

/** The label of the window this page lives in ("main", "splashscreen", "visualizer"). */
export function windowLabel(): string {
  return hasShell() ? shell().windowLabel : '';
}

/** The text of a failure, whatever shape it came in (the shell rejects with plain strings). */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}

/** Calls a command; resolves with its JSON result, rejects with its error text. */
export async function invoke<T = unknown>(name: string, args?: object): Promise<T> {
  return (await shell().invoke(name, args)) as T;
}

const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;

function checkEventName(event: string): void {
  if (!EVENT_NAME.test(event)) throw `Invalid event name: ${event}`;
}

/**
 * Subscribes to an event; resolves with the function that ends the subscription. The handler gets
 * each payload as its event's declaration reads it (shell/events.ts), never as it came.
 */
export async function listen<E extends string>(event: E, handler: EventHandler<EventPayload<E>>): Promise<UnlistenFn> {
  checkEventName(event);
  const bridge = shell();
  const id = await bridge.listen(event, (e) => handler({ ...e, payload: readEvent(event, e.payload) as EventPayload<E> }));
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    bridge.unlisten(event, id);
  };
}

/** Sends an event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  checkEventName(event);
  await shell().emit(event, payload);
}

/** Sends an event to one window. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  checkEventName(event);
  await shell().emitTo(label, event, payload);
}

// ---- the window's close request -------------------------------------------------------------

export const CLOSE_REQUESTED_EVENT = 'window:close-requested';

/**
 * Intercepts this window's close requests: while the subscription lasts, the title bar's close
 * button (or the window manager) does not close the window but calls `handler`. The page then
 * ends the process itself (force_exit).
 */
export function onCloseRequested(handler: () => void): Promise<UnlistenFn> {
  return listen(CLOSE_REQUESTED_EVENT, () => handler());
}

// ---- local files ------------------------------------------------------------------------------

/** The address under which the shell serves a local file to the page. */
export function convertFileSrc(absolutePath: string): string {
  return 'asset://localhost/' + encodeURIComponent(absolutePath);
}

/**
 * Reads a file (within the shell's file scope) as bytes. The shell sends them as base64 text; a
 * file past the shell's bound fails with its text, which names the file and its size.
 */
export async function readFile(path: string): Promise<Uint8Array> {
  const data = await invoke<unknown>('plugin:fs|read_file', { path });
  const bytes = typeof data === 'string' ? fromBase64(data) : undefined;
  if (!bytes) throw `Unexpected file data for ${path}`;
  return bytes;
}

/**
 * Reads a UTF-8 text file (within the shell's file scope) as text; a file that is no regular file,
 * too large or not UTF-8 fails with the shell's text.
 */
export async function readTextFile(path: string): Promise<string> {
  const text = await invoke<unknown>('plugin:fs|read_text_file', { path });
  if (typeof text !== 'string') throw `Unexpected file data for ${path}`;
  return text;
}

/** The full path of `relative` inside the program's local-data folder. */
export async function appLocalDataPath(relative: string): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: 'AppLocalData', path: relative });
}

/** Writes a text file (within the shell's file scope). */
export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke('plugin:fs|write_text_file', { path, contents });
}

// ---- dialogs ----------------------------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
}

/** The open dialog: the picked path(s), or null when cancelled. */
export async function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return (await invoke<string | string[] | null>('plugin:dialog|open', { options })) ?? null;
}

/** The save dialog: the chosen path, or null when cancelled. */
export async function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return (await invoke<string | null>('plugin:dialog|save', { options })) ?? null;
}

/** A message box with one button. */
export async function messageDialog(message: string, options: MessageDialogOptions = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message, ...options });
}

// ---- shell open, application, updater, process ----------------------------------------------

/** Opens a web address (or mail link) with the system's default handler. */
export async function shellOpen(path: string): Promise<void> {
  await invoke('plugin:shell|open', { path });
}

/** The program's version. */
export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export interface UpdateInfo {
  /** The shell's handle of the found update, which the download names. */
  rid: number;
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

/** Asks the self-update service for a newer version; null when there is none. */
export async function checkUpdate(): Promise<UpdateInfo | null> {
  return (await invoke<UpdateInfo | null>('plugin:updater|check')) ?? null;
}

/** A step of the self-update's download: Started (with the announced length), Progress, Finished. */
export type UpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const UPDATE_PROGRESS_EVENT = 'updater-download-progress';

/**
 * Downloads the update found by `checkUpdate`, checks its signature and installs it; `onEvent`
 * hears the download's steps meanwhile.
 */
export async function downloadAndInstallUpdate(update: UpdateInfo, onEvent?: (event: UpdateDownloadEvent) => void): Promise<void> {
  const stop = onEvent
    ? await listen(UPDATE_PROGRESS_EVENT, (e) => {
        // The updater's own event, read here: a step of this download, or nothing.
        const step = e.payload as (UpdateDownloadEvent & { rid?: unknown }) | null;
        if (typeof step === 'object' && step !== null && step.rid === update.rid && typeof step.event === 'string') onEvent(step);
      })
    : null;
  try {
    await invoke('plugin:updater|download_and_install', { rid: update.rid });
  } finally {
    stop?.();
  }
}

/** Restarts the program (after a self-update). */
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart');
}

/** What the shell found at start when the disk is too full to keep the program's data. */
export interface DiskFullNotice {
  /** The folder where the program keeps its data. */
  folder: string;
  freeMiB: number;
  neededMiB: number;
}

/**
 * The shell's notice of a disk too full to keep the program's data (its web storage then lives in
 * memory for the run, and nothing is stored); null when there is room.
 */
export function diskFullNotice(): DiskFullNotice | null {
  const n = (window as unknown as { __VELMS_DISK_FULL__?: Partial<DiskFullNotice> }).__VELMS_DISK_FULL__;
  if (!n || typeof n.folder !== 'string' || typeof n.freeMiB !== 'number' || typeof n.neededMiB !== 'number') return null;
  return { folder: n.folder, freeMiB: n.freeMiB, neededMiB: n.neededMiB };
}
