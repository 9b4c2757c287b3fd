import { velmColor } from '../common/color';
import { EmptyState } from '../common/EmptyState';
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { NoticeDialog } from '../common/NoticeDialog';
import { convertFileSrc, emit, errorText } from '../shell/bridge';
import { useChainState, type ChainStateData } from '../shell/chainState';
import { command } from '../shell/commands';
import type { Velm } from '../shell/generated/commands';
import { BlockDetails } from './blocks/BlockDetails';
import { blockTime, TYPE_CLASS, type BlockListing, type MemoryBlock } from './blocks/types';
import type { ActiveContext, BlockList, PreviewBlock, SectionSelection, ShortTermMemory } from './systemState/contextTypes';
import { blocksText, COUNTED_BLOCK_TYPES, trustPercent } from './systemState/format';
import { SystemStatePanel } from './systemState/SystemStatePanel';
import { SystemStateSectionView, useGroupState } from './systemState/SystemStateSectionView';
import './memory.css';

export interface BlockBrowserProps {
  selectedVelms: Velm[];
  userId: string;
  password: string;
  isActive: boolean;
  onReload: () => void;
}

interface ContextPreview {
  active_context?: ActiveContext | null;
  short_term_memory?: ShortTermMemory | null;
}

/** The cache's entry as the panel reads it. */
function asPreview(data: ChainStateData | null): ContextPreview | null {
  if (!data) return null;
  const obj = (v: unknown) => (typeof v === 'object' && v !== null && !Array.isArray(v) ? v : null);
  return { active_context: obj(data.active_context) as ActiveContext | null, short_term_memory: obj(data.short_term_memory) as ShortTermMemory | null };
}

type Source = 'session' | 'recent' | 'recalled' | 'permanent';
const PAGE = 10;
const FILTERS = ['all', ...COUNTED_BLOCK_TYPES];
const fail = (prefix: string, error: unknown) => {
  console.error(`${prefix}:`, error);
  window.alert(`${prefix}: ${errorText(error)}`);
};

/** A recalled block's match figure, read as a trust level is. */
export const matchPercent = trustPercent;

/** A section's data taken anew from the context, or undefined where the section keeps its own. */
function sectionData(type: string, ctx: ContextPreview): unknown {
  const a = ctx.active_context ?? {};
  const s = ctx.short_term_memory ?? {};
  const table: Record<string, unknown> = {
    identity: a.genesis_identity,
    stats: a.stats,
    session: a.session || s.session ? { ...(a.session ?? {}), blocks: s.session } : undefined,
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

// The velm's own image, or its initial. The avatar file in the data folder is not guessed: the folder
// that sign-in reports may be the user's own or the one above it.
function Avatar({ velm, color }: { velm: Velm; color: string }) {
  const [failed, setFailed] = useState(false);
  const v = velm as Velm & { avatar_url?: string | null; avatar_local_path?: string | null };
  let src: string | null = null;
  if (v.avatar_url && /^https?:\/\//i.test(v.avatar_url)) src = v.avatar_url;
  else if (v.avatar_local_path) src = convertFileSrc(v.avatar_local_path);
  const style = { borderColor: color, color, background: `${color}20` };
  if (!src || failed) return <div className="bb-avatar" style={style}>{(velm.name || '?')[0].toUpperCase()}</div>;
  return <img className="bb-avatar" style={{ borderColor: color }} src={src} alt="" onError={() => setFailed(true)} />;
}

/** The Blocks tab: one velm's session and permanent blocks, its System State, and the detail pane. */
export function BlockBrowser({ selectedVelms, userId, password, isActive, onReload }: BlockBrowserProps) {
  const chain = useChainState();
  const velm = selectedVelms.length === 1 ? selectedVelms[0] : null;
  const velmId = velm?.velm_id ?? null;
  const color = velmColor(velm?.favorite_color);

  const [sessionBlocks, setSessionBlocks] = useState<MemoryBlock[]>([]);
  const [permanentBlocks, setPermanentBlocks] = useState<MemoryBlock[]>([]);
  const [listing, setListing] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [shown, setShown] = useState<{ block: MemoryBlock; source: Source } | null>(null);
  const [multi, setMulti] = useState<Set<number>>(new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState('all');
  const [context, setContext] = useState<ContextPreview | null>(null);
  const [contextLoading, setContextLoading] = useState(false);
  const [section, setSection] = useState<SectionSelection | null>(null);
  const [sessionPage, setSessionPage] = useState(PAGE);
  const [permanentPage, setPermanentPage] = useState(PAGE);
  const [shortNewest, setShortNewest] = useState(true);
  const [longNewest, setLongNewest] = useState(true);
  const [openCards, setOpenCards] = useState<Record<string, boolean>>({});
  const [previewShown, setPreviewShown] = useState(true);
  const [dialog, setDialog] = useState<'anchor' | 'discard' | null>(null);
  const [anchoring, setAnchoring] = useState(false);
  const groups = useGroupState();

  // Replies for a velm no longer shown, or older than the latest load, are dropped.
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
      const reply = (await command('get_velm_blocks', {
        userId,
        velmId,
        ...(password ? { password } : {}),
      } as { userId: string; velmId: string; password: string })) as BlockListing | null;
      if (!current()) return;
      if (reply?.success === true) {
        setSessionBlocks(Array.isArray(reply.session_blocks) ? reply.session_blocks : []);
        setPermanentBlocks(Array.isArray(reply.permanent_blocks) ? reply.permanent_blocks : []);
        setSessionPage(PAGE);
        setPermanentPage(PAGE);
        setMulti(new Set());
        setAnchor(null);
      } else {
        console.error('Failed to load blocks:', reply?.error);
        setLoadError(reply?.error || 'The companion backend gave no reason.');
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
    // eslint-disable-next-line react-hooks/exhaustive-deps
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
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isActive, chain.cacheVersion]);

  if (selectedVelms.length === 0) {
    return (
      <EmptyState icon="🧠" title="Block Browser" text="Select a single velm from the roster to view its memory blocks" />
    );
  }
  if (!velm || !velmId) {
    return (
      <EmptyState icon="⚠️" title="Multiple Velms Selected" text="Please select only one velm to view its blocks" needsVelm={false} />
    );
  }

  const showBlock = (block: MemoryBlock, source: Source) => {
    setShown({ block, source });
    setSection(null);
  };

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

  const afterChange = async () => {
    await loadBlocks();
    await loadContext(false);
    setShown(null);
    setMulti(new Set());
    setAnchor(null);
  };

  const confirmAnchor = async () => {
    setDialog(null);
    setAnchoring(true);
    try {
      await command('anchor_session', { userId, velmId, password });
      await loadBlocks();
      await loadContext(true);
      onReload();
    } catch (error) {
      fail('Failed to anchor session', error);
    } finally {
      setAnchoring(false);
    }
  };

  const discardAll = async () => {
    setDialog(null);
    try {
      const reply = (await command('discard_session', { userId, velmId, password })) as { current_model?: string } | null;
      await afterChange();
      if (reply?.current_model) void emit('velm-model-changed', { velmId, newModel: reply.current_model });
    } catch (error) {
      fail('Failed to discard session', error);
    }
  };

  const discardSelected = async () => {
    let targets: MemoryBlock[];
    if (multi.size > 0) targets = sessionBlocks.filter((b) => multi.has(b.block_number ?? NaN));
    else if (shown && (shown.block.block_number ?? 0) < 0) targets = [shown.block];
    else {
      window.alert('Only session blocks can be discarded individually.');
      return;
    }
    targets = [...targets].sort((a, b) => (a.block_number ?? 0) - (b.block_number ?? 0));
    setDialog(null);
    try {
      for (const b of targets) {
        await command('delete_session_block', {
          userId,
          velmId,
          blockNumber: b.block_number ?? 0,
          password,
          ...(typeof b.timestamp === 'number' ? { timestamp: b.timestamp } : {}),
        });
      }
      await afterChange();
    } catch (error) {
      fail('Failed to discard block(s)', error);
    }
  };

  const copy = (text: string) => {
    navigator.clipboard?.writeText(text).catch((error: unknown) => console.error('Failed to copy:', error));
  };

  const stm = context?.short_term_memory ?? null;
  const recent: BlockList | undefined = stm?.recent_permanent;
  const recalled: BlockList | undefined = stm?.semantic_recalls;
  const toggleCard = (k: string) => setOpenCards((o) => ({ ...o, [k]: !o[k] }));
  const num = (v: unknown) => (typeof v === 'number' ? v : 0);
  const shortCount = sessionBlocks.length + num(recent?.count) + num(recalled?.count);

  const sortedSession = [...sessionBlocks].sort((a, b) =>
    shortNewest ? num(a.block_number) - num(b.block_number) : num(b.block_number) - num(a.block_number),
  );
  const needle = search.toLowerCase();
  const passing = permanentBlocks
    .filter((b) => (!needle || JSON.stringify(b).toLowerCase().includes(needle)) && (filter === 'all' || b.block_type === filter))
    .sort((a, b) => (longNewest ? num(b.block_number) - num(a.block_number) : num(a.block_number) - num(b.block_number)));
  const multiList = [...multi].sort((a, b) => b - a);
  const shownNegative = shown !== null && num(shown.block.block_number) < 0;

  const item = (b: MemoryBlock, source: Source, onClick: (e: MouseEvent) => void, extra?: string) => {
    const n = num(b.block_number);
    const isShown = shown?.block === b || (shown?.source === source && shown.block.block_number === b.block_number);
    const picked = source === 'session' && multi.has(n);
    return (
      <li key={`${source}-${n}`}>
        <button
          type="button"
          className={`bb-item ${TYPE_CLASS(b.block_type)}${source === 'session' ? ' is-session' : ''}${isShown ? ' is-shown' : ''}${picked ? ' is-picked' : ''}`}
          data-block={n}
          onMouseDown={(e) => e.shiftKey && e.preventDefault()}
          onClick={onClick}
        >
          <span>
            {picked && '✓ '}Block #{n}
          </span>
          {extra && <span className="match">{extra}</span>}
          <span className={`type-badge ${TYPE_CLASS(b.block_type)}`}>{b.block_type}</span>
          <span className="small muted">{blockTime(b.timestamp)}</span>
        </button>
      </li>
    );
  };

  const sortToggle = (newest: boolean, set: (v: boolean) => void) => (
    <span
      role="button"
      tabIndex={0}
      className="bb-sort"
      title={newest ? 'Showing newest first' : 'Showing oldest first'}
      onClick={(e) => {
        e.stopPropagation();
        set(!newest);
      }}
    >
      {newest ? '↓ New' : '↑ Old'}
    </span>
  );
  const headerButton = (label: string, onClick: () => void) => (
    <span
      role="button"
      tabIndex={0}
      className="bb-head-button"
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {label}
    </span>
  );

  return (
    <div className="block-browser">
      {loadError && <NoticeDialog title="Failed to load blocks" text={loadError} onClose={() => setLoadError(null)} />}
      <div className="bb-left">
        <div className="bb-title">
          <h2>Block Browser</h2>
          <button type="button" title={previewShown ? 'Hide context preview' : 'Show context preview'} onClick={() => setPreviewShown((v) => !v)}>
            {previewShown ? '👁️' : '🙈'}
          </button>
          <button type="button" title="Refresh blocks" disabled={listing} onClick={() => void loadBlocks()}>
            <span className={listing ? 'animate-spin' : ''}>🔄</span>
          </button>
        </div>
        <div className="bb-scroll">
          {previewShown && (
            <div className="bb-preview">
              <div className="bb-velm">
                <Avatar velm={velm} color={color} />
                <span className="bb-velm-name" style={{ color }}>
                  {velm.name}
                </span>
                <button
                  type="button"
                  title="Refresh blocks and context"
                  disabled={listing || contextLoading}
                  onClick={() => void loadBlocks().then(() => loadContext(true))}
                >
                  {listing || contextLoading ? 'Loading...' : 'Refresh'}
                </button>
              </div>
              <SystemStatePanel
                data={context?.active_context ?? null}
                shortTermMemory={stm}
                loading={contextLoading && !context}
                favoriteColor={color}
                selectedSection={section?.type ?? null}
                onSectionSelect={(s) => {
                  setSection(s);
                  if (s) setShown(null);
                }}
              />
              <hr />
            </div>
          )}

          <div className="bb-card" data-card="short">
            <button type="button" className="bb-card-head" aria-expanded={!!openCards.short} onClick={() => toggleCard('short')}>
              <span>🧠 Short-term Memory</span>
              <span className="muted">{blocksText(shortCount)}</span>
              {openCards.short && sessionBlocks.length > PAGE && headerButton('Show All', () => setSessionPage(sessionBlocks.length))}
              {openCards.short && sessionPage > PAGE && headerButton('Minimize', () => setSessionPage(PAGE))}
              {openCards.short && sortToggle(shortNewest, setShortNewest)}
            </button>
            {openCards.short && (
              <div className="bb-card-body">
                {sessionBlocks.length > 0 ? (
                  <>
                    <div className="bb-actions">
                      <button type="button" className="glass-button glass-button-primary glass-button-sm" onClick={() => sessionBlocks.length && setDialog('anchor')}>
                        ⚓ Anchor Session
                      </button>
                      <button type="button" className="glass-button glass-button-danger glass-button-sm" onClick={() => sessionBlocks.length && setDialog('discard')}>
                        🗑️ Discard
                      </button>
                    </div>
                    <div className="bb-sub">
                      <button type="button" className="bb-card-head" aria-expanded={!!openCards.current} onClick={() => toggleCard('current')}>
                        ⚡ Current Session <span className="muted">{sessionBlocks.length}</span>
                      </button>
                      {openCards.current && (
                        <>
                          {sessionBlocks.length > 1 && <p className="small muted">Tip: Ctrl+click to select multiple, Shift+click for range</p>}
                          <ul className="bb-list">{sortedSession.slice(0, sessionPage).map((b) => item(b, 'session', (e) => clickSession(b, e)))}</ul>
                          {sessionPage < sessionBlocks.length && (
                            <button type="button" className="bb-more" onClick={() => setSessionPage((p) => Math.min(p + PAGE, sessionBlocks.length))}>
                              Show More ({sessionBlocks.length - sessionPage} remaining)
                            </button>
                          )}
                        </>
                      )}
                    </div>
                  </>
                ) : (
                  <p className="muted">No session blocks - start a conversation to create short-term memories</p>
                )}
                {(recent?.blocks?.length ?? 0) > 0 && (
                  <div className="bb-sub">
                    <button type="button" className="bb-card-head" aria-expanded={!!openCards.recent} onClick={() => toggleCard('recent')}>
                      📚 Recent History <span className="muted">{num(recent?.count)}</span>
                    </button>
                    {openCards.recent && (
                      <ul className="bb-list">
                        {[...(recent?.blocks ?? [])]
                          .sort((a, b) => (shortNewest ? num(b.block_number) - num(a.block_number) : num(a.block_number) - num(b.block_number)))
                          .map((p) => item(p as MemoryBlock, 'recent', () => clickPreview(p, 'recent')))}
                      </ul>
                    )}
                  </div>
                )}
                {(recalled?.blocks?.length ?? 0) > 0 && (
                  <div className="bb-sub">
                    <button type="button" className="bb-card-head" aria-expanded={!!openCards.recalled} onClick={() => toggleCard('recalled')}>
                      🔮 Recalled Memories <span className="muted">{num(recalled?.count)}</span>
                    </button>
                    {openCards.recalled && (
                      <ul className="bb-list">
                        {(recalled?.blocks ?? []).map((p) =>
                          item(p as MemoryBlock, 'recalled', () => clickPreview(p, 'recalled'), `${matchPercent(p.relevance_score)}% match`),
                        )}
                      </ul>
                    )}
                  </div>
                )}
              </div>
            )}
          </div>

          <div className="bb-card" data-card="long">
            <button type="button" className="bb-card-head" aria-expanded={!!openCards.long} onClick={() => toggleCard('long')}>
              <span>💾 Long-term Memory</span>
              <span className="muted">{blocksText(permanentBlocks.length)}</span>
              {openCards.long && passing.length > PAGE && headerButton('Show All', () => setPermanentPage(passing.length))}
              {openCards.long && permanentPage > PAGE && headerButton('Minimize', () => setPermanentPage(PAGE))}
              {openCards.long && sortToggle(longNewest, setLongNewest)}
            </button>
            {openCards.long && (
              <div className="bb-card-body">
                <div className="bb-filters">
                  <input className="glass-input" placeholder="Search blocks..." value={search} onChange={(e) => setSearch(e.target.value)} />
                  <select value={filter} onChange={(e) => setFilter(e.target.value)} aria-label="Block type">
                    {FILTERS.map((f) => (
                      <option key={f} value={f}>
                        {f === 'all' ? 'All Types' : f}
                      </option>
                    ))}
                  </select>
                </div>
                {permanentBlocks.length === 0 ? (
                  <p className="muted">No permanent blocks yet</p>
                ) : passing.length === 0 ? (
                  <p className="muted">No blocks match your search</p>
                ) : (
                  <>
                    <ul className="bb-list">{passing.slice(0, permanentPage).map((b) => item(b, 'permanent', () => clickOther(b, 'permanent')))}</ul>
                    {permanentPage < passing.length && (
                      <button type="button" className="bb-more" onClick={() => setPermanentPage((p) => Math.min(p + PAGE, passing.length))}>
                        Show More ({passing.length - permanentPage} remaining)
                      </button>
                    )}
                  </>
                )}
              </div>
            )}
          </div>
        </div>
      </div>

      <div className="bb-right">
        {section ? (
          <SystemStateSectionView selection={section} userId={userId} groups={groups} />
        ) : shown ? (
          <BlockDetails block={shown.block} content={shown.block.content} velm={velm} onCopy={copy} />
        ) : (
          <div className="bb-notice">
            <div className="bb-notice-icon">📄</div>
            <h3>No Block Selected</h3>
            <p>Click on a block or context section to view details</p>
          </div>
        )}
      </div>

      {dialog === 'anchor' && (
        <div className="modal-overlay" role="dialog" aria-label="Anchor Session">
          <div className="glass-card modal-card">
            <h2 className="modal-heading">⚓ Anchor Session to Chain?</h2>
            <p>
              Session Blocks to Anchor: <strong>{blocksText(sessionBlocks.length)}</strong>
            </p>
            <p className="modal-text">
              This will permanently commit {sessionBlocks.length} session block{sessionBlocks.length === 1 ? '' : 's'} to {velm.name}'s memory
              chain. These memories will become part of their permanent identity and cannot be undone.
            </p>
            <div className="modal-actions">
              <button type="button" className="glass-button glass-button-ghost" onClick={() => setDialog(null)}>
                Cancel
              </button>
              <button type="button" className="glass-button glass-button-primary" onClick={() => void confirmAnchor()}>
                ⚓ Anchor to Chain
              </button>
            </div>
          </div>
        </div>
      )}
      {dialog === 'discard' && (
        <div className="modal-overlay" role="dialog" aria-label="Discard Session Blocks">
          <div className="glass-card modal-card">
            <h2 className="modal-heading">⚠️ Discard Session Blocks?</h2>
            {multi.size > 0 ? (
              <>
                <p>
                  Selected Blocks: {blocksText(multi.size)} selected
                </p>
                <p>
                  {multiList.slice(0, 5).map((n) => `#${n}`).join(', ')}
                  {multiList.length > 5 && ` +${multiList.length - 5} more`}
                </p>
                <p className="modal-text">
                  You can discard the {multi.size} selected block{multi.size === 1 ? '' : 's'} or all {sessionBlocks.length} session blocks. This
                  action cannot be undone.
                </p>
              </>
            ) : shownNegative ? (
              <>
                <p>
                  Selected Block: Block #{num(shown?.block.block_number)} ({shown?.block.block_type})
                </p>
                <p className="modal-text">
                  You can discard the selected session block or all {sessionBlocks.length} session blocks. This action cannot be undone.
                </p>
              </>
            ) : (
              <p className="modal-text">Are you sure you want to discard all {sessionBlocks.length} session blocks? This action cannot be undone.</p>
            )}
            <div className="modal-actions">
              <button type="button" className="glass-button glass-button-ghost" onClick={() => setDialog(null)}>
                Cancel
              </button>
              {(multi.size > 0 || shownNegative) && (
                <button type="button" className="glass-button glass-button-danger" onClick={() => void discardSelected()}>
                  Discard {multi.size > 0 ? `${multi.size} ` : ''}Selected
                </button>
              )}
              <button type="button" className="glass-button glass-button-danger" onClick={() => void discardAll()}>
                Discard All
              </button>
            </div>
          </div>
        </div>
      )}
      {anchoring && (
        <div className="modal-overlay" role="status">
          <div className="glass-card modal-card bb-anchoring">
            <div className="bb-notice-icon">⚓</div>
            <h3>Anchoring Blocks...</h3>
            <p>Converting session blocks to permanent blockchain entries.</p>
            <div className="bb-bar" />
          </div>
        </div>
      )}
    </div>
  );
}
