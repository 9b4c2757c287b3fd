// Enter in a form's text field presses its main button, as it does in a desktop dialog: not in a
// text area (where Enter starts a new line), not on a button or check box (which act on their own
// keys), not while an input method composes a character, and only while the button may be pressed.
import type { KeyboardEvent } from 'react';

const TEXT_FIELD = 'input:not([type="checkbox"]):not([type="radio"]):not([type="button"]):not([type="submit"]):not([type="file"]), select';

export function submitOnEnter(submit: () => void, enabled = true) {
  return (event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.nativeEvent.isComposing || event.defaultPrevented) return;
    const target = event.target as HTMLElement;
    if (!target.matches(TEXT_FIELD)) return;
    event.preventDefault();
    if (enabled) submit();
  };
}
