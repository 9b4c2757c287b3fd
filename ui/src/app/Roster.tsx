import { useState, type KeyboardEvent } from 'react';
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
  // The one item Tab stops at (the others are reached with the arrow keys): the last one moved to,
  // else the first selected, else the first.
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const stopId =
    (focusedId !== null && velms.some((v) => v.velm_id === focusedId) ? focusedId : null) ??
    velms.find((v) => selection.includes(v.velm_id))?.velm_id ??
    velms[0]?.velm_id;

  const onKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    const items = [...event.currentTarget.querySelectorAll<HTMLElement>('[data-velm-id]')];
    const at = items.findIndex((item) => item === document.activeElement);
    if (at < 0) return;
    const moveTo = (i: number) => {
      event.preventDefault();
      const item = items[Math.max(0, Math.min(items.length - 1, i))];
      setFocusedId(item.dataset.velmId ?? null);
      item.focus();
    };
    switch (event.key) {
      case 'ArrowDown':
        return moveTo(at + 1);
      case 'ArrowUp':
        return moveTo(at - 1);
      case 'Home':
        return moveTo(0);
      case 'End':
        return moveTo(items.length - 1);
      case 'Enter':
      case ' ': {
        event.preventDefault();
        const id = items[at].dataset.velmId;
        if (id) toggleSelection(id, event.ctrlKey || event.metaKey, event.shiftKey);
        return;
      }
    }
  };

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
        <ul className="roster-list" role="listbox" aria-label="Velms" aria-multiselectable={multi} onKeyDown={onKeyDown}>
          {velms.map((velm) => (
            <RosterItem
              key={velm.velm_id}
              velm={velm}
              tabStop={velm.velm_id === stopId}
              onFocus={() => setFocusedId(velm.velm_id)}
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
