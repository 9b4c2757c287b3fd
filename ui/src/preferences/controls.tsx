// The switch the settings sections share (their slider is the shared one of common/).
export function Switch({
  on,
  label,
  large = false,
  disabled = false,
  onToggle,
}: {
  on: boolean;
  label: string;
  large?: boolean;
  disabled?: boolean;
  onToggle: () => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      className={`settings-switch${large ? ' is-large' : ''}${on ? ' is-on' : ''}`}
      onClick={onToggle}
    >
      <span className="settings-switch-knob" />
    </button>
  );
}
