// The emoji picker of the chat's input bar: the system's own emoji glyphs, searched by name. It is
// loaded only when first opened and fetches nothing. It closes on a press outside it and on Escape.
// The emoji are one Tab stop, a grid the arrow keys move along (Home and End to its first and last).
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { FieldLabel } from '../common/FieldLabel';

const EMOJI: Array<[string, string]> = [
  ['😀', 'grinning smile happy'], ['😃', 'smiley happy'], ['😄', 'smile happy'], ['😁', 'grin'], ['😆', 'laughing'],
  ['😅', 'sweat smile'], ['🤣', 'rofl laughing'], ['😂', 'joy tears laughing'], ['🙂', 'slight smile'], ['🙃', 'upside down'],
  ['😉', 'wink'], ['😊', 'blush smile'], ['😇', 'innocent halo'], ['🥰', 'love hearts'], ['😍', 'heart eyes love'],
  ['🤩', 'star struck'], ['😘', 'kiss'], ['😋', 'yum tongue'], ['😛', 'tongue'], ['😜', 'wink tongue'],
  ['🤪', 'zany crazy'], ['🤔', 'thinking'], ['🤨', 'raised eyebrow'], ['😐', 'neutral'], ['😑', 'expressionless'],
  ['😶', 'no mouth'], ['😏', 'smirk'], ['😒', 'unamused'], ['🙄', 'eye roll'], ['😬', 'grimace'],
  ['😌', 'relieved'], ['😔', 'pensive'], ['😪', 'sleepy'], ['😴', 'sleeping'], ['😷', 'mask sick'],
  ['🤒', 'thermometer sick'], ['🤯', 'mind blown exploding'], ['🥳', 'party partying'], ['😎', 'cool sunglasses'], ['🤓', 'nerd'],
  ['🧐', 'monocle'], ['😕', 'confused'], ['😟', 'worried'], ['😮', 'open mouth surprised'], ['😲', 'astonished'],
  ['😳', 'flushed'], ['🥺', 'pleading'], ['😢', 'cry sad'], ['😭', 'sob crying'], ['😱', 'scream fear'],
  ['😤', 'triumph huff'], ['😡', 'angry pout'], ['🤬', 'cursing'], ['😈', 'devil smiling'], ['💀', 'skull'],
  ['🤖', 'robot'], ['👻', 'ghost'], ['👽', 'alien'], ['💩', 'poop'], ['🤡', 'clown'],
  ['👍', 'thumbs up yes'], ['👎', 'thumbs down no'], ['👏', 'clap'], ['🙌', 'raised hands'], ['🙏', 'pray thanks'],
  ['🤝', 'handshake'], ['👋', 'wave hello'], ['✌️', 'victory peace'], ['🤞', 'crossed fingers luck'], ['👌', 'ok'],
  ['💪', 'muscle strong'], ['🫶', 'heart hands'], ['👀', 'eyes'], ['🧠', 'brain'], ['❤️', 'red heart love'],
  ['🧡', 'orange heart'], ['💛', 'yellow heart'], ['💚', 'green heart'], ['💙', 'blue heart'], ['💜', 'purple heart'],
  ['🖤', 'black heart'], ['💔', 'broken heart'], ['✨', 'sparkles'], ['⭐', 'star'], ['🔥', 'fire'],
  ['💯', 'hundred'], ['🎉', 'tada party'], ['🎊', 'confetti'], ['🎁', 'gift'], ['🏆', 'trophy'],
  ['🚀', 'rocket'], ['💡', 'bulb idea'], ['📌', 'pin'], ['📎', 'paperclip'], ['📝', 'memo note'],
  ['📚', 'books'], ['💻', 'laptop computer'], ['📱', 'phone'], ['⏰', 'alarm clock'], ['🔒', 'lock'],
  ['🔑', 'key'], ['💰', 'money bag'], ['💎', 'gem'], ['🪙', 'coin'], ['📈', 'chart up'],
  ['📉', 'chart down'], ['♟️', 'chess pawn'], ['🎮', 'game controller'], ['🎵', 'music note'], ['🎨', 'art palette'],
  ['☕', 'coffee'], ['🍕', 'pizza'], ['🍰', 'cake'], ['🍎', 'apple'], ['🌍', 'earth globe'],
  ['🌙', 'moon'], ['☀️', 'sun'], ['🌈', 'rainbow'], ['⚡', 'zap lightning'], ['❄️', 'snowflake'],
  ['🌸', 'blossom flower'], ['🌱', 'seedling'], ['🐱', 'cat'], ['🐶', 'dog'], ['🦊', 'fox'],
  ['🦉', 'owl'], ['🐉', 'dragon'], ['✅', 'check yes'], ['❌', 'cross no'], ['❓', 'question'],
  ['❗', 'exclamation'], ['⚠️', 'warning'], ['🔔', 'bell'], ['💬', 'speech bubble'], ['👤', 'person'],
];

/** The grid's columns as laid out (8 where nothing is laid out). */
function columnsOf(grid: HTMLElement | null): number {
  const columns = grid ? getComputedStyle(grid).gridTemplateColumns.split(' ').filter((c) => c && c !== 'none').length : 0;
  return columns > 0 ? columns : 8;
}

/** The cell a key moves to from cell `index` of `count` in rows of `columns`, or null for a key the grid leaves alone. */
export function cellAfterKey(index: number, count: number, columns: number, key: string): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowRight':
      return Math.min(count - 1, index + 1);
    case 'ArrowLeft':
      return Math.max(0, index - 1);
    case 'ArrowDown':
      return index + columns < count ? index + columns : index;
    case 'ArrowUp':
      return index - columns >= 0 ? index - columns : index;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export interface EmojiPickerProps {
  onPick: (emoji: string) => void;
  onClose: () => void;
}

export default function EmojiPicker({ onPick, onClose }: EmojiPickerProps) {
  const [query, setQuery] = useState('');
  const searchId = useId();
  const ref = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => {
    const q = query.trim().toLowerCase();
    return q ? EMOJI.filter(([, names]) => names.includes(q)) : EMOJI;
  }, [query]);
  // The emoji the grid's Tab stop is on; a new search starts it at the first.
  const grid = useRef<HTMLDivElement>(null);
  const [active, setActive] = useState(0);
  const at = Math.min(active, Math.max(0, shown.length - 1));
  const onGridKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = cellAfterKey(at, shown.length, columnsOf(grid.current), e.key);
    if (next === null) return;
    e.preventDefault();
    setActive(next);
    grid.current?.querySelectorAll<HTMLElement>('.emoji-cell')[next]?.focus();
  };
  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [onClose]);
  return (
    <div
      ref={ref}
      className="emoji-picker"
      role="dialog"
      aria-label="Emoji"
      onKeyDown={(e) => {
        // Escape closes the picker and goes no further (a dialog around it stays open).
        if (e.key !== 'Escape') return;
        e.stopPropagation();
        onClose();
      }}
    >
      <FieldLabel htmlFor={searchId} className="is-above">
        Search emoji
      </FieldLabel>
      <input
        id={searchId}
        className="emoji-search"
        placeholder="Search emoji..."
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setActive(0);
        }}
        onKeyDown={(e) => {
          // Enter picks the first match, as a click on it would.
          if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
          e.preventDefault();
          if (shown.length > 0) onPick(shown[0][0]);
        }}
        autoFocus
      />
      <div className="emoji-grid" ref={grid} role="group" aria-label="Emoji" onKeyDown={onGridKey}>
        {shown.map(([emoji, names], i) => (
          <button
            key={emoji}
            type="button"
            className="emoji-cell"
            title={names.split(' ')[0]}
            tabIndex={i === at ? 0 : -1}
            onFocus={() => setActive(i)}
            onClick={() => onPick(emoji)}
          >
            {emoji}
          </button>
        ))}
      </div>
    </div>
  );
}
