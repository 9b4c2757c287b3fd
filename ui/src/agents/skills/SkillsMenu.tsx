// One of the skill grid's filter menus: its button and, while open, its rows under it (or over it
// where the window has more room there). Opened, the first row has the focus and the arrow keys,
// Home and End move it along the rows; a pick or Escape gives it back to the button.
import { usePopover } from '../../common/popover';
import { useRovingKeys } from '../../common/rovingKeys';

export interface SkillsMenuProps {
  label: string;
  open: boolean;
  onToggle: () => void;
  onClose: () => void;
  items: Array<[key: string, text: string, pick: () => void]>;
}

export function SkillsMenu({ label, open, onToggle, onClose, items }: SkillsMenuProps) {
  const { anchor, popover, style, close } = usePopover<HTMLDivElement, HTMLDivElement>({ open, onClose, mode: 'attached', initialFocus: '[role=menuitem]' });
  const onKeyDown = useRovingKeys<HTMLDivElement>(popover, '[role=menuitem]', 'vertical');
  return (
    <div ref={anchor} className="skills-dropdown">
      <button type="button" className="glass-button glass-button-sm skills-menu-button" aria-expanded={open} aria-haspopup="menu" onClick={onToggle}>
        {label} ▾
      </button>
      {open && (
        <div ref={popover} className="skills-menu" role="menu" aria-label={label} style={style} onKeyDown={onKeyDown}>
          {items.map(([key, text, pick]) => (
            <button
              type="button"
              role="menuitem"
              key={key}
              onClick={() => {
                close();
                pick();
              }}
            >
              {text}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
