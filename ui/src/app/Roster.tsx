import { useTabStore } from '../shell/TabStore';
import { MULTI_SELECT_TABS } from '../shell/tabs';
import { useVelmStore } from '../shell/VelmStore';
import { RosterItem } from './RosterItem';

/** The list of the user's velms at the left of the frame, in the loaded order. */
export function Roster() {
  const velms = useVelmStore((s) => s.velms);
  const currentTab = useTabStore((s) => s.currentTab);
  const selection = useTabStore((s) => s.selectionByTab[s.currentTab]) ?? [];
  const activeVelm = useTabStore((s) => s.activeVelmByTab[s.currentTab]);
  const toggleSelection = useTabStore((s) => s.toggleSelection);
  const multi = MULTI_SELECT_TABS.has(currentTab);

  return (
    <aside className="roster bg-secondary" aria-label="Roster">
      <header className="roster-header">
        <span className="roster-heading font-cyber">Velms</span>
        <span className="roster-count font-mono">{velms.length}</span>
      </header>
      {multi && selection.length > 1 && <div className="roster-selection-count">{selection.length} velms selected</div>}
      {velms.length === 0 ? (
        <div className="roster-empty">
          <p>No velms yet</p>
          <p className="text-tertiary">Create your first velm to get started</p>
        </div>
      ) : (
        <ul className="roster-list">
          {velms.map((velm) => (
            <RosterItem
              key={velm.velm_id}
              velm={velm}
              selected={selection.includes(velm.velm_id)}
              active={currentTab === 'dashboard' && activeVelm === velm.velm_id}
              onClick={(event) => toggleSelection(velm.velm_id, event.ctrlKey || event.metaKey, event.shiftKey)}
            />
          ))}
        </ul>
      )}
    </aside>
  );
}
