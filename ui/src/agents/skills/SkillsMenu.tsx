// One of the skill grid's filter menus: its button and, while open, its rows under it (or over it
// where the window has more room there).
import { usePopover } from '../../common/popover';

export interface SkillsMenuProps {
  label: string;
  open: boolean;
  onToggle: () => void;
  onClose: () => void;
  items: Array<[key: string, text: string, pick: () => void]>;
}

export function SkillsMenu({ label, open, onToggle, onClose, items }: SkillsMenuProps) {
  const { anchor, popover, style } = usePopover<HTMLDivElement, HTMLDivElement>({ open, onClose, mode: 'attached' });
  return (
    <div ref={anchor} className="skills-dropdown">
      <button type="button" className="glass-button glass-button-sm skills-menu-button" aria-expanded={open} onClick={onToggle}>
        {label} ▾
      </button>
      {open && (
        <div ref={popover} className="skills-menu" role="menu" style={style}>
          {items.map(([key, text, pick]) => (
            <button type="button" role="menuitem" key={key} onClick={pick}>
              {text}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
