// The Blocks tab: one velm's session and permanent blocks, its System State, and the detail pane.
// The state is in blocks/useBlockBrowser (lists, context, selection), blocks/useListView (pages,
// sorting, search) and blocks/useSessionActions (anchor, discard); the parts draw it.
import { velmColor } from '../common/color';
import { EmptyState } from '../common/EmptyState';
import { readRecord } from '../shell/readers';
import { NoticeDialog } from '../common/NoticeDialog';
import type { Velm } from '../shell/generated/commands';
import { BlockDetails } from './blocks/BlockDetails';
import { BrowserAvatar } from './blocks/BlockListParts';
import { LongTermCard, ShortTermCard } from './blocks/MemoryCards';
import { SessionDialogs } from './blocks/SessionDialogs';
import { useBlockBrowser } from './blocks/useBlockBrowser';
import { useListView } from './blocks/useListView';
import { useSessionActions } from './blocks/useSessionActions';
import { SystemStatePanel } from './systemState/SystemStatePanel';
import { SystemStateSectionView } from './systemState/SystemStateSectionView';
import { useGroupState } from './systemState/useGroupState';
import './memory.css';

export { matchPercent } from './blocks/MemoryCards';

export interface BlockBrowserProps {
  selectedVelms: Velm[];
  userId: string;
  password: string;
  isActive: boolean;
  onReload: () => void;
}

const copy = (text: string) => {
  navigator.clipboard?.writeText(text).catch((error: unknown) => console.error('Failed to copy:', error));
};

export function BlockBrowser({ selectedVelms, userId, password, isActive, onReload }: BlockBrowserProps) {
  const velm = selectedVelms.length === 1 ? selectedVelms[0] : null;
  const velmId = velm?.velm_id ?? null;
  const color = velmColor(velm?.favorite_color);
  const view = useListView();
  const browser = useBlockBrowser({ velmId, userId, password, isActive, onListed: view.firstPages });
  const actions = useSessionActions({ browser, userId, velmId, password, onReload });
  const groups = useGroupState();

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

  const { context, contextLoading, listing, section, shown } = browser;
  const stm = context?.short_term_memory ?? null;
  // The memories' counts as read, so that one that did not read shows as unknown here too.
  const read = context?.short_term_memory ? readRecord('ShortTermMemory', context.raw.short_term_memory).value : null;
  const counts = { recent: read?.recent_permanent?.count, recalled: read?.semantic_recalls?.count };

  return (
    <div className={`block-browser${section || shown ? '' : ' is-idle'}`}>
      {browser.loadError && <NoticeDialog title="Failed to load blocks" text={browser.loadError} onClose={browser.clearLoadError} />}
      <div className="bb-left">
        <div className="bb-title">
          <h2>Block Browser</h2>
          <button
            type="button"
            title={view.previewShown ? 'Hide context preview' : 'Show context preview'}
            onClick={() => view.setPreviewShown((v) => !v)}
          >
            {view.previewShown ? '👁️' : '🙈'}
          </button>
          <button type="button" title="Refresh blocks" disabled={listing} onClick={() => void browser.loadBlocks()}>
            <span className={listing ? 'animate-spin' : ''}>🔄</span>
          </button>
        </div>
        <div className="bb-scroll">
          {view.previewShown && (
            <div className="bb-preview">
              <div className="bb-velm">
                <BrowserAvatar velm={velm} color={color} />
                <span className="bb-velm-name" style={{ color }}>
                  {velm.name}
                </span>
                <button
                  type="button"
                  title="Refresh blocks and context"
                  disabled={listing || contextLoading}
                  onClick={() => void browser.loadBlocks().then(() => browser.loadContext(true))}
                >
                  {listing || contextLoading ? 'Loading...' : 'Refresh'}
                </button>
              </div>
              <SystemStatePanel
                data={context?.active_context ? context.raw.active_context : null}
                shortTermMemory={context?.short_term_memory ? context.raw.short_term_memory : null}
                loading={contextLoading && !context}
                favoriteColor={color}
                selectedSection={section?.type ?? null}
                onSectionSelect={browser.selectSection}
              />
              <hr />
            </div>
          )}
          <ShortTermCard
            browser={browser}
            view={view}
            recent={stm?.recent_permanent}
            recalled={stm?.semantic_recalls}
            counts={counts}
            onAnchor={() => actions.setDialog('anchor')}
            onDiscard={() => actions.setDialog('discard')}
          />
          <LongTermCard browser={browser} view={view} />
          {browser.blocksUnknown && (
            <p className="text-tertiary" role="status" data-field="blocks-unknown">
              Shown as unknown: {browser.blocksUnknown}
            </p>
          )}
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
      <SessionDialogs velm={velm} browser={browser} actions={actions} />
    </div>
  );
}
