// The Blocks tab's two cards: short-term memory (the session's blocks, recent history, recalled
// memories, with Anchor and Discard) and long-term memory (the permanent blocks, searched and
// filtered).
import { useId } from 'react';
import { FieldLabel } from '../../common/FieldLabel';
import { blocksText, COUNTED_BLOCK_TYPES, trustPercent } from '../systemState/format';
import { BlockItem, HeaderButton, num, SortToggle } from './BlockListParts';
import type { PreviewBlockList } from '../../shell/generated/commands';
import { shownNum, sumOf, type ReadNumber } from '../systemState/sections/values';
import { PAGE, type BlockBrowserState } from './useBlockBrowser';
import type { ListView } from './useListView';

const FILTERS = ['all', ...COUNTED_BLOCK_TYPES];

/** A recalled block's match figure, read as a trust level is. */
export const matchPercent = trustPercent;

export interface ShortTermCardProps {
  browser: BlockBrowserState;
  view: ListView;
  recent: PreviewBlockList | null | undefined;
  recalled: PreviewBlockList | null | undefined;
  /** The counts of the recent and the recalled blocks as read: an Unread where one did not read. */
  counts: { recent: ReadNumber; recalled: ReadNumber };
  onAnchor: () => void;
  onDiscard: () => void;
}

export function ShortTermCard({ browser, view, recent, recalled, counts, onAnchor, onDiscard }: ShortTermCardProps) {
  const { sessionBlocks, shown, multi } = browser;
  const { openCards, toggleCard, sessionPage, setSessionPage, shortNewest } = view;
  const shortCount = sumOf([sessionBlocks.length, counts.recent, counts.recalled]);
  const sortedSession = [...sessionBlocks].sort((a, b) =>
    shortNewest ? num(a.block_number) - num(b.block_number) : num(b.block_number) - num(a.block_number),
  );
  return (
    <div className="bb-card" data-card="short">
      <button type="button" className="bb-card-head" aria-expanded={!!openCards.short} onClick={() => toggleCard('short')}>
        <span>🧠 Short-term Memory</span>
        <span className="muted">{shownNum(shortCount, blocksText)}</span>
        {openCards.short && sessionBlocks.length > PAGE && <HeaderButton label="Show All" onClick={() => setSessionPage(sessionBlocks.length)} />}
        {openCards.short && sessionPage > PAGE && <HeaderButton label="Minimize" onClick={() => setSessionPage(PAGE)} />}
        {openCards.short && <SortToggle newest={shortNewest} onChange={view.setShortNewest} />}
      </button>
      {openCards.short && (
        <div className="bb-card-body">
          {sessionBlocks.length > 0 ? (
            <>
              <div className="bb-actions">
                <button type="button" className="glass-button glass-button-primary glass-button-sm" onClick={() => sessionBlocks.length && onAnchor()}>
                  ⚓ Anchor Session
                </button>
                <button type="button" className="glass-button glass-button-danger glass-button-sm" onClick={() => sessionBlocks.length && onDiscard()}>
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
                    <ul className="bb-list">
                      {sortedSession.slice(0, sessionPage).map((b) => (
                        <BlockItem
                          key={`session-${num(b.block_number)}`}
                          block={b}
                          source="session"
                          shown={shown}
                          picked={multi.has(num(b.block_number))}
                          onClick={(e) => browser.clickSession(b, e)}
                        />
                      ))}
                    </ul>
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
                📚 Recent History <span className="muted">{shownNum(counts.recent)}</span>
              </button>
              {openCards.recent && (
                <ul className="bb-list">
                  {[...(recent?.blocks ?? [])]
                    .sort((a, b) => (shortNewest ? num(b.block_number) - num(a.block_number) : num(a.block_number) - num(b.block_number)))
                    .map((p) => (
                      <BlockItem
                        key={`recent-${num(p.block_number)}`}
                        block={p}
                        source="recent"
                        shown={shown}
                        picked={false}
                        onClick={() => browser.clickPreview(p, 'recent')}
                      />
                    ))}
                </ul>
              )}
            </div>
          )}
          {(recalled?.blocks?.length ?? 0) > 0 && (
            <div className="bb-sub">
              <button type="button" className="bb-card-head" aria-expanded={!!openCards.recalled} onClick={() => toggleCard('recalled')}>
                🔮 Recalled Memories <span className="muted">{shownNum(counts.recalled)}</span>
              </button>
              {openCards.recalled && (
                <ul className="bb-list">
                  {(recalled?.blocks ?? []).map((p) => (
                    <BlockItem
                      key={`recalled-${num(p.block_number)}`}
                      block={p}
                      source="recalled"
                      shown={shown}
                      picked={false}
                      onClick={() => browser.clickPreview(p, 'recalled')}
                      extra={`${matchPercent(p.relevance_score)}% match`}
                    />
                  ))}
                </ul>
              )}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

export function LongTermCard({ browser, view }: { browser: BlockBrowserState; view: ListView }) {
  const { permanentBlocks, shown } = browser;
  const { openCards, toggleCard, permanentPage, setPermanentPage, longNewest, search, filter } = view;
  const searchId = useId();
  const typeId = useId();
  const needle = search.toLowerCase();
  const passing = permanentBlocks
    .filter((b) => (!needle || JSON.stringify(b).toLowerCase().includes(needle)) && (filter === 'all' || b.block_type === filter))
    .sort((a, b) => (longNewest ? num(b.block_number) - num(a.block_number) : num(a.block_number) - num(b.block_number)));
  return (
    <div className="bb-card" data-card="long">
      <button type="button" className="bb-card-head" aria-expanded={!!openCards.long} onClick={() => toggleCard('long')}>
        <span>💾 Long-term Memory</span>
        <span className="muted">{blocksText(permanentBlocks.length)}</span>
        {openCards.long && passing.length > PAGE && <HeaderButton label="Show All" onClick={() => setPermanentPage(passing.length)} />}
        {openCards.long && permanentPage > PAGE && <HeaderButton label="Minimize" onClick={() => setPermanentPage(PAGE)} />}
        {openCards.long && <SortToggle newest={longNewest} onChange={view.setLongNewest} />}
      </button>
      {openCards.long && (
        <div className="bb-card-body">
          <div className="bb-filters">
            <span className="bb-filter is-search">
              <FieldLabel htmlFor={searchId}>Search</FieldLabel>
              <input id={searchId} className="glass-input" placeholder="Search blocks..." value={search} onChange={(e) => view.setSearch(e.target.value)} />
            </span>
            <span className="bb-filter">
              <FieldLabel htmlFor={typeId}>Block type</FieldLabel>
              <select id={typeId} value={filter} onChange={(e) => view.setFilter(e.target.value)}>
                {FILTERS.map((f) => (
                  <option key={f} value={f}>
                    {f === 'all' ? 'All Types' : f}
                  </option>
                ))}
              </select>
            </span>
          </div>
          {permanentBlocks.length === 0 ? (
            <p className="muted">No permanent blocks yet</p>
          ) : passing.length === 0 ? (
            <p className="muted">No blocks match your search</p>
          ) : (
            <>
              <ul className="bb-list">
                {passing.slice(0, permanentPage).map((b) => (
                  <BlockItem
                    key={`permanent-${num(b.block_number)}`}
                    block={b}
                    source="permanent"
                    shown={shown}
                    picked={false}
                    onClick={() => browser.clickOther(b, 'permanent')}
                  />
                ))}
              </ul>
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
  );
}
