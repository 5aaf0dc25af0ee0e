// The pages' one switch: a checkbox in the role of a switch, laid transparent over the track and
// thumb it draws, so that a click anywhere on it reaches the checkbox. Its look, forced colours
// included, is the main stylesheet's `.kv-switch`. Inside a label it takes that label's text as its
// name; elsewhere `label` names it.
export function Switch(props: {
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  label?: string;
  testId?: string;
  // The setting it stands for, where a page marks its controls so.
  setting?: string;
}) {
  return (
    <span className="kv-switch">
      <input
        type="checkbox"
        role="switch"
        aria-label={props.label}
        checked={props.checked}
        disabled={props.disabled}
        data-testid={props.testId}
        data-setting={props.setting}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <span className="kv-switch-track" aria-hidden="true" />
    </span>
  );
}
