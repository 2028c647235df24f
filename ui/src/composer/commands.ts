import { exitCode, lift, liftEmptyBlock, setBlockType, splitBlock, toggleMark, wrapIn } from 'prosemirror-commands';
import type { MarkType, NodeType } from 'prosemirror-model';
import { liftListItem, splitListItem, wrapInList } from 'prosemirror-schema-list';
import { TextSelection, type Command, type EditorState } from 'prosemirror-state';
import { schema } from './schema';
import { fenceLanguage } from './triggers';

export const isApple = (): boolean => typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform);

export const inCodeBlock = (state: EditorState): boolean => state.selection.$from.parent.type === schema.nodes.code_block;

export const isEmpty = (state: EditorState): boolean =>
  state.doc.childCount === 1 && state.doc.firstChild!.type === schema.nodes.paragraph && state.doc.firstChild!.content.size === 0;

function ancestor(state: EditorState, type: NodeType): boolean {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type === type) return true;
  return false;
}

/** Turns the list or quote on, or off when the cursor is already in one. */
function toggleWrap(type: NodeType, list: boolean): Command {
  return (state, dispatch) => {
    if (ancestor(state, type)) return (list ? liftListItem(schema.nodes.list_item) : lift)(state, dispatch);
    return (list ? wrapInList(type) : wrapIn(type))(state, dispatch);
  };
}

export const toggleCodeBlock: Command = (state, dispatch) =>
  inCodeBlock(state) ? setBlockType(schema.nodes.paragraph)(state, dispatch) : setBlockType(schema.nodes.code_block)(state, dispatch);

export const formatting = {
  bold: toggleMark(schema.marks.bold),
  italic: toggleMark(schema.marks.italic),
  strike: toggleMark(schema.marks.strike),
  code: toggleMark(schema.marks.code),
  orderedList: toggleWrap(schema.nodes.ordered_list, true),
  bulletList: toggleWrap(schema.nodes.bullet_list, true),
  quote: toggleWrap(schema.nodes.blockquote, false),
  codeBlock: toggleCodeBlock,
} satisfies Record<string, Command>;

export type FormattingName = keyof typeof formatting | 'link';

export const markActive = (state: EditorState, type: MarkType): boolean => {
  const { from, to, empty, $from } = state.selection;
  return empty ? !!type.isInSet(state.storedMarks ?? $from.marks()) : state.doc.rangeHasMark(from, to, type);
};

/** A paragraph that holds only a typed fence becomes an empty code block. */
export const fenceToCodeBlock: Command = (state, dispatch) => {
  const { $from, empty } = state.selection;
  if (!empty || $from.parent.type !== schema.nodes.paragraph || $from.parentOffset !== $from.parent.content.size) return false;
  const language = fenceLanguage($from.parent.textContent);
  if (language === undefined) return false;
  if (dispatch) {
    const start = $from.before();
    const tr = state.tr.replaceWith(start, $from.after(), schema.nodes.code_block.create({ language }));
    dispatch(tr.setSelection(TextSelection.create(tr.doc, start + 1)).scrollIntoView());
  }
  return true;
};

/** Enter in a code block: a new line; the third Enter in a row at the end leaves the block. */
export const codeBlockEnter: Command = (state, dispatch) => {
  if (!inCodeBlock(state)) return false;
  const { $from } = state.selection;
  const text = $from.parent.textContent;
  const atEnd = $from.parentOffset === $from.parent.content.size;
  if (atEnd && text.endsWith('\n\n')) {
    if (dispatch) {
      const end = $from.end();
      const trimmed = state.tr.delete(end - 2, end);
      const after = trimmed.mapping.map($from.after());
      trimmed.insert(after, schema.nodes.paragraph.create());
      dispatch(trimmed.setSelection(TextSelection.create(trimmed.doc, after + 1)).scrollIntoView());
    }
    return true;
  }
  if (dispatch) dispatch(state.tr.insertText('\n').scrollIntoView());
  return true;
};

/** Arrow Down at the end of a code block leaves it. */
export const codeBlockDown: Command = (state, dispatch) => {
  const { $from, empty } = state.selection;
  if (!empty || !inCodeBlock(state) || $from.parentOffset !== $from.parent.content.size) return false;
  return exitCode(state, dispatch);
};

export const newBlock: Command = (state, dispatch) =>
  splitListItem(schema.nodes.list_item)(state, dispatch) || liftEmptyBlock(state, dispatch) || splitBlock(state, dispatch);

/** The range of the link around the cursor or selection, extended over the whole link. */
export function linkRange(state: EditorState): { from: number; to: number; href: string | null } {
  const { from, to, $from } = state.selection;
  const mark = schema.marks.link.isInSet($from.marks()) ?? schema.marks.link.isInSet(state.doc.resolve(Math.min(from + 1, to)).marks());
  if (!mark) return { from, to, href: null };
  const parent = $from.parent;
  const base = $from.start();
  let start = from;
  let end = to;
  parent.forEach((child, offset) => {
    const a = base + offset;
    const b = a + child.nodeSize;
    if (mark.isInSet(child.marks) && b >= from && a <= to) {
      start = Math.min(start, a);
      end = Math.max(end, b);
    }
  });
  return { from: start, to: end, href: String(mark.attrs.href) };
}
