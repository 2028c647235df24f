import type { FormattingName } from './commands';

interface Tool {
  name: FormattingName;
  label: string;
  keys: string[];
  tier: 1 | 2 | 3;
}

const TOOLS: Tool[] = [
  { name: 'bold', label: 'Bold', keys: ['Mod', 'B'], tier: 1 },
  { name: 'italic', label: 'Italic', keys: ['Mod', 'I'], tier: 1 },
  { name: 'strike', label: 'Strikethrough', keys: ['Mod', 'Shift', 'X'], tier: 1 },
  { name: 'link', label: 'Link', keys: ['Mod', 'K'], tier: 1 },
  { name: 'orderedList', label: 'Numbered list', keys: ['Mod', 'Shift', '7'], tier: 2 },
  { name: 'bulletList', label: 'Bulleted list', keys: ['Mod', 'Shift', '8'], tier: 2 },
  { name: 'quote', label: 'Quote', keys: ['Mod', 'Shift', '9'], tier: 2 },
  { name: 'code', label: 'Inline code', keys: ['Mod', 'E'], tier: 3 },
  { name: 'codeBlock', label: 'Code block', keys: ['Mod', 'Alt', 'Shift', 'C'], tier: 3 },
];

const GROUP_ENDS: FormattingName[] = ['strike', 'link', 'quote'];

/** The key of a tool as shown in its title: symbols on Apple systems, "Ctrl+…" elsewhere. */
export function keyLabel(keys: string[], apple: boolean): string {
  if (apple) return keys.map((k) => ({ Mod: '⌘', Shift: '⇧', Alt: '⌥' })[k] ?? k).join('');
  return keys.map((k) => (k === 'Mod' ? 'Ctrl' : k)).join('+');
}

export function visibleTiers(width: number): number {
  return width >= 450 ? 3 : width >= 340 ? 2 : 1;
}

interface Props {
  width: number;
  apple: boolean;
  active: Partial<Record<FormattingName, boolean>>;
  /** Phone mode puts every tool in the "Format text" menu. */
  phone: boolean;
  menuOpen: boolean;
  onMenuOpen: (open: boolean) => void;
  onRun: (name: FormattingName) => void;
}

export function Toolbar({ width, apple, active, phone, menuOpen, onMenuOpen, onRun }: Props) {
  const tiers = phone ? 0 : visibleTiers(width);
  const shown = TOOLS.filter((t) => t.tier <= tiers);
  const hidden = TOOLS.filter((t) => t.tier > tiers);
  const button = (tool: Tool, inMenu: boolean) => (
    <button
      key={tool.name}
      type="button"
      role={inMenu ? 'menuitem' : undefined}
      className={`tool tool-${tool.name}${GROUP_ENDS.includes(tool.name) && !inMenu ? ' group-end' : ''}`}
      title={`${tool.label} (${keyLabel(tool.keys, apple)})`}
      aria-pressed={inMenu ? undefined : !!active[tool.name]}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => {
        onRun(tool.name);
        if (inMenu) onMenuOpen(false);
      }}
    >
      {tool.label}
    </button>
  );
  return (
    <div className="composer-toolbar" role="toolbar" aria-label="Formatting">
      {shown.map((tool) => button(tool, false))}
      {hidden.length > 0 && (
        <span className="more-formatting">
          <button type="button" aria-haspopup="menu" aria-expanded={menuOpen} onMouseDown={(e) => e.preventDefault()} onClick={() => onMenuOpen(!menuOpen)}>
            {phone ? 'Format text' : 'More formatting'}
          </button>
          {menuOpen && (
            <span role="menu" className="menu">
              {hidden.map((tool) => button(tool, true))}
            </span>
          )}
        </span>
      )}
    </div>
  );
}
