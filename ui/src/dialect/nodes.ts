// The message body dialect as a tree: what the parser yields, what bubbles
// render and what the composer converts from and to.

export type Inline =
  | { type: 'text'; text: string }
  | { type: 'code'; text: string }
  | { type: 'bold' | 'italic' | 'strike'; children: Inline[] }
  | { type: 'link'; href: string; children: Inline[]; auto?: boolean }
  | { type: 'mention'; id: string; name: string }
  | { type: 'channel'; name: string };

export interface ListItem {
  children: Inline[];
  lists: ListBlock[];
}

export interface ListBlock {
  type: 'list';
  ordered: boolean;
  start: number;
  items: ListItem[];
}

export type Block =
  | { type: 'paragraph'; children: Inline[] }
  | { type: 'code'; language: string | null; text: string }
  | { type: 'quote'; children: Inline[] }
  | ListBlock;

/** A mentioned member as the parser needs it: the id and the name it is written with. */
export interface MentionRef {
  id: string;
  name: string;
}

export type EmphasisType = 'bold' | 'italic' | 'strike';

export const EMPHASIS_CHAR: Record<EmphasisType, string> = { bold: '*', italic: '_', strike: '~' };
export const EMPHASIS_OF: Record<string, EmphasisType> = { '*': 'bold', _: 'italic', '~': 'strike' };
