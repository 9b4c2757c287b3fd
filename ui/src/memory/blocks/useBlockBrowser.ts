// The Blocks tab's state for one velm: its session and permanent blocks, its context (the System
// State panel's data, from the chain-state cache first), the block or section shown, and the
// session blocks picked with Ctrl and Shift. Replies for a velm no longer shown, or older than the
// latest load, are dropped.
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { errorText } from '../../shell/bridge';
import type { ChainStateData } from '../../shell/chainState';
import { useChainState } from '../../shell/chainState';
import { command } from '../../shell/commands';
import type { ActiveContext, MemoryBlock, PreviewBlock, ShortTermMemory } from '../../shell/generated/commands';
import { readRecord, readReply, unreadableText, unreadAsEmpty } from '../../shell/readers';
import type { SectionSelection } from '../systemState/contextTypes';

/**
 * The context as the panel shows it (read member by member) and as the cache holds it: a picked
 * section gets its data as it came, so that its view reads it and names what does not read.
 */
export interface ContextPreview {
  active_context: ActiveContext | null;
  short_term_memory: ShortTermMemory | null;
  raw: { active_context: Record<string, unknown>; short_term_memory: Record<string, unknown> };
}

export type Source = 'session' | 'recent' | 'recalled' | 'permanent';
export const PAGE = 10;

export const fail = (prefix: string, error: unknown) => {
  console.error(`${prefix}:`, error);
  window.alert(`${prefix}: ${errorText(error)}`);
};

/** The cache's entry as the panel reads it. */
function asPreview(data: ChainStateData | null): ContextPreview | null {
  if (!data) return null;
  const active = asObject(data.active_context);
  const stm = asObject(data.short_term_memory);
  return {
    active_context: active && unreadAsEmpty<ActiveContext>(readRecord('ActiveContext', active).value),
    short_term_memory: stm && unreadAsEmpty<ShortTermMemory>(readRecord('ShortTermMemory', stm).value),
    raw: { active_context: active ?? {}, short_term_memory: stm ?? {} },
  };
}

const asObject = (v: unknown): Record<string, unknown> | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? Object.fromEntries(Object.entries(v)) : null;

/** A section's data taken anew from the context, or undefined where the section keeps its own. */
function sectionData(type: string, ctx: ContextPreview): unknown {
  const a = ctx.raw.active_context;
  const s = ctx.raw.short_term_memory;
  const table: Record<string, unknown> = {
    identity: a.genesis_identity,
    stats: a.stats,
    session: a.session || s.session ? { ...(asObject(a.session) ?? {}), blocks: s.session } : undefined,
    settings: a.settings,
    relationships: a.relationships,
    skills: a.skills,
    financial: a.wallet,
    mood: a.mood,
    health: a.health,
    owner_info: a.owner_info,
    recalled: s.semantic_recalls,
    history: s.recent_permanent,
    chain: a.chain,
  };
  return table[type];
}

interface BrowserOptions {
  velmId: string | null;
  userId: string;
  password: string;
  isActive: boolean;
  /** A listing arrived (the lists go back to their first page). */
  onListed: () => void;
}

export function useBlockBrowser({ velmId, userId, password, isActive, onListed }: BrowserOptions) {
  const chain = useChainState();
  const [sessionBlocks, setSessionBlocks] = useState<MemoryBlock[]>([]);
  const [permanentBlocks, setPermanentBlocks] = useState<MemoryBlock[]>([]);
  const [listing, setListing] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  /** What of the last listing could not be read, in words; null when all of it read. */
  const [blocksUnknown, setBlocksUnknown] = useState<string | null>(null);
  const [shown, setShown] = useState<{ block: MemoryBlock; source: Source } | null>(null);
  const [multi, setMulti] = useState<Set<number>>(new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [context, setContext] = useState<ContextPreview | null>(null);
  const [contextLoading, setContextLoading] = useState(false);
  const [section, setSection] = useState<SectionSelection | null>(null);
  const listedRef = useRef(onListed);
  listedRef.current = onListed;

  const currentVelm = useRef<string | null>(null);
  const listingSeq = useRef(0);
  const contextSeq = useRef(0);
  const loaded = useRef<{ velmId: string; done: boolean } | null>(null);
  currentVelm.current = velmId;

  const loadBlocks = useCallback(async () => {
    if (!velmId) return;
    const seq = ++listingSeq.current;
    const current = () => currentVelm.current === velmId && listingSeq.current === seq;
    setListing(true);
    try {
      const reply = readReply(
        'VelmBlocksResponse',
        await command('get_velm_blocks', {
          userId,
          velmId,
          ...(password ? { password } : {}),
        } as { userId: string; velmId: string; password: string }),
      );
      if (!current()) return;
      if (reply.success) {
        setSessionBlocks(unreadAsEmpty<MemoryBlock>(reply.value.session_blocks ?? []));
        setPermanentBlocks(unreadAsEmpty<MemoryBlock>(reply.value.permanent_blocks ?? []));
        setBlocksUnknown(reply.unreadable.length > 0 ? reply.unreadable.map(unreadableText).join('; ') : null);
        listedRef.current();
        setMulti(new Set());
        setAnchor(null);
      } else {
        console.error('Failed to load blocks:', reply.error);
        setLoadError(reply.error || 'The companion backend gave no reason.');
      }
    } catch (error) {
      if (current()) {
        console.error('Failed to load blocks:', error);
        setLoadError(errorText(error));
      }
    } finally {
      if (listingSeq.current === seq) setListing(false);
    }
  }, [velmId, userId, password]);

  const loadContext = useCallback(
    async (force: boolean) => {
      if (!velmId) return;
      const seq = ++contextSeq.current;
      const current = () => currentVelm.current === velmId && contextSeq.current === seq;
      const cached = asPreview(chain.getChainState(velmId));
      if (cached && !force) setContext(cached);
      if (!cached) setContextLoading(true);
      try {
        const fresh = asPreview(await chain.loadChainState(velmId, force));
        if (current() && fresh) setContext(fresh);
      } catch (error) {
        console.warn('Failed to load context preview:', error);
        if (current() && !cached) setContext(null);
      } finally {
        if (contextSeq.current === seq) setContextLoading(false);
      }
    },
    [velmId, chain],
  );

  // A change of the shown velm resets the lists and loads them anew.
  useEffect(() => {
    if (velmId && loaded.current?.velmId === velmId && loaded.current.done) return;
    setSessionBlocks([]);
    setPermanentBlocks([]);
    setShown(null);
    setSection(null);
    loaded.current = null;
    if (!velmId) {
      setContext(null);
      return;
    }
    setContext(asPreview(chain.getChainState(velmId)));
    const entry = { velmId, done: false };
    loaded.current = entry;
    void (async () => {
      await loadBlocks();
      await loadContext(false);
      if (loaded.current === entry) entry.done = true;
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- loads again only for another velm
  }, [velmId]);

  // Back in front, or the cache changed: the listing again and the cached context.
  useEffect(() => {
    if (!isActive || !velmId || !loaded.current?.done || loaded.current.velmId !== velmId) return;
    void loadBlocks();
    const cached = asPreview(chain.getChainState(velmId));
    if (cached) {
      setContext(cached);
      setSection((s) => {
        if (!s) return s;
        const data = sectionData(s.type, cached);
        return data === undefined || data === null ? s : { ...s, data };
      });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- refreshes only when the tab shows or the chain's cache changes
  }, [isActive, chain.cacheVersion]);

  const showBlock = (block: MemoryBlock, source: Source) => {
    setShown({ block, source });
    setSection(null);
  };

  /** A session block clicked: alone, or added to the picked ones with Ctrl, or a range with Shift. */
  const clickSession = (block: MemoryBlock, e: MouseEvent) => {
    const n = block.block_number ?? 0;
    if (e.shiftKey || e.ctrlKey || e.metaKey) {
      if (e.shiftKey) e.preventDefault();
      const next = new Set(multi);
      if (e.shiftKey && anchor !== null) {
        if (next.size === 0) next.add(anchor);
        const [lo, hi] = anchor < n ? [anchor, n] : [n, anchor];
        for (const b of sessionBlocks) {
          const bn = b.block_number ?? 0;
          if (bn >= lo && bn <= hi) next.add(bn);
        }
      } else if (e.ctrlKey || e.metaKey) {
        if (next.size === 0 && anchor !== null && anchor !== n) next.add(anchor);
        if (next.has(n)) next.delete(n);
        else next.add(n);
      }
      setMulti(next);
      setAnchor(n);
      showBlock(block, 'session');
      return;
    }
    setMulti(new Set());
    setAnchor(n);
    showBlock(block, 'session');
  };

  const clickOther = (block: MemoryBlock, source: Source) => {
    setMulti(new Set());
    setAnchor(null);
    showBlock(block, source);
  };

  const clickPreview = (p: PreviewBlock, source: 'recent' | 'recalled') => {
    const found = permanentBlocks.find((b) => b.block_number === p.block_number);
    if (found) clickOther(found, source);
  };

  /** After blocks were discarded: everything loaded again, nothing shown or picked. */
  const reloadAfterChange = async () => {
    await loadBlocks();
    await loadContext(false);
    setShown(null);
    setMulti(new Set());
    setAnchor(null);
  };

  const selectSection = (s: SectionSelection | null) => {
    setSection(s);
    if (s) setShown(null);
  };

  return {
    sessionBlocks,
    permanentBlocks,
    listing,
    loadError,
    blocksUnknown,
    clearLoadError: () => setLoadError(null),
    shown,
    multi,
    context,
    contextLoading,
    section,
    loadBlocks,
    loadContext,
    clickSession,
    clickOther,
    clickPreview,
    reloadAfterChange,
    selectSection,
  };
}

export type BlockBrowserState = ReturnType<typeof useBlockBrowser>;
