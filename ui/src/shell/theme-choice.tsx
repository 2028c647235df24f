// The theme choice of the settings: "System", "Light" or "Dark".
import { THEME_CHOICES } from './theme';
import { useThemeChoice } from './theme-context';

export function ThemeChoice() {
  const { preference, choose } = useThemeChoice();
  return (
    <fieldset className="theme-choice">
      <legend>Theme</legend>
      {THEME_CHOICES.map((choice) => (
        <label key={choice.value}>
          <input type="radio" name="theme" value={choice.value} checked={preference === choice.value} onChange={() => choose(choice.value)} />
          {choice.label}
        </label>
      ))}
    </fieldset>
  );
}
