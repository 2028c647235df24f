import './composer.css';
import { baseKeymap, chainCommands } from 'prosemirror-commands';
import { history, redo, undo } from 'prosemirror-history';
import { keymap } from 'prosemirror-keymap';
import { Fragment, Slice } from 'prosemirror-model';
import { EditorState, TextSelection } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type Ref } from 'react';
import type { Block, ComposerValue, MentionName, SizeCheck } from '../core/surface.gen';
import {
  codeBlockDown,
  codeBlockEnter,
  fenceToCodeBlock,
  formatting,
  inCodeBlock,
  isApple,
  isEmpty,
  linkRange,
  markActive,
  newBlock,
  type FormattingName,
} from './commands';
import { bodyToContent, serialize } from './document';
import { normaliseHref } from './href';
import { LinkForm } from './LinkForm';
import { schema } from './schema';
import { Toolbar } from './Toolbar';
import { findTrigger, MAX_SUGGESTIONS, typedShortcode, type Trigger } from './triggers';

export interface PersonSuggestion {
  id: string;
  name: string;
  avatarUrl?: string | null;
}
export interface ChannelSuggestion {
  name: string;
}
export interface EmojiSuggestion {
  shortcode: string;
  emoji: string;
}

export interface ComposerHandle {
  focus: () => void;
  insertText: (text: string, options?: { focus?: boolean }) => void;
  startMention: () => void;
  /** Settles once the core has parsed the body and the document holds it. */
  setContent: (body: string, options?: { format?: 'md'; mentions?: MentionName[] }) => Promise<void>;
  clear: () => void;
  getValue: () => ComposerValue;
  dictate: () => void;
  showFormatting: () => void;
}

export interface ComposerProps {
  mode: 'desktop' | 'phone';
  initialBody?: string;
  initialFormat?: 'md';
  /** Mentioned members of the initial body, with the names the body writes them with. */
  initialMentions?: MentionName[];
  placeholder?: string;
  label: string;
  disabled?: boolean;
  /** The size rule's verdict on a value, with its words, from the core. */
  measure: (value: ComposerValue) => Promise<SizeCheck>;
  /** The blocks the core parses a body into, for loading it into the editor. */
  parse: (body: string, format: 'md' | undefined, mentions: MentionName[]) => Promise<Block[]>;
  onChange?: (value: ComposerValue) => void;
  onSend: (value: ComposerValue) => boolean | void | Promise<boolean | void>;
  onPasteFiles?: (files: File[]) => void;
  onEscape?: () => void;
  onEditLast?: () => void;
  onShortcut?: (event: KeyboardEvent) => boolean;
  onDictate?: (insert: (text: string) => void) => void;
  searchPeople: (query: string) => Promise<PersonSuggestion[]>;
  searchChannels: (query: string) => Promise<ChannelSuggestion[]>;
  searchEmoji: (query: string) => Promise<EmojiSuggestion[]>;
  sendOptions?: Array<{ label: string; onSelect: () => void }>;
  ref?: Ref<ComposerHandle>;
}

type Suggestion =
  | { kind: 'people'; entry: PersonSuggestion }
  | { kind: 'channels'; entry: ChannelSuggestion }
  | { kind: 'emoji'; entry: EmojiSuggestion };

interface OpenList {
  trigger: Trigger;
  entries: Suggestion[];
  highlighted: number;
}

const IMMEDIATE_CHANGE_SIZE = 20000;
const CHANGE_DELAY_MS = 150;
const LONG_PRESS_MS = 500;
const FENCE_LINE = /(^|\n) {0,3}```/;

/** The text of the cursor's block before the cursor, atoms as one placeholder character. */
function textBefore(state: EditorState): string {
  const { $from } = state.selection;
  return $from.parent.textBetween(0, $from.parentOffset, '\n', '\ufffc');
}

/** The rich-text field messages are written in. */
export function Composer(props: ComposerProps) {
  const host = useRef<HTMLDivElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const [, setTick] = useState(0);
  const [list, setList] = useState<OpenList | null>(null);
  const listRef = useRef<OpenList | null>(null);
  listRef.current = list;
  const [linkForm, setLinkForm] = useState<{ withSelection: boolean; href: string | null } | null>(null);
  const [verdict, setVerdict] = useState<SizeCheck | null>(null);
  const [tooLongShown, setTooLongShown] = useState(false);
  const [width, setWidth] = useState(0);
  const [menuOpen, setMenuOpen] = useState(false);
  const [sendMenu, setSendMenu] = useState(false);
  const changeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searchSeq = useRef(0);
  const measureSeq = useRef(0);
  const loadSeq = useRef(0);
  const apple = isApple();

  const value = (): ComposerValue => serialize(viewRef.current!.state.doc);

  // Only the verdict on the latest value is shown, whatever order answers come in.
  const measureNow = (v: ComposerValue): Promise<SizeCheck | null> => {
    const seq = ++measureSeq.current;
    return propsRef.current.measure(v).then(
      (measured) => {
        if (seq === measureSeq.current) setVerdict(measured);
        return measured;
      },
      () => {
        if (seq === measureSeq.current) setVerdict(null);
        return null;
      },
    );
  };

  const notifyChange = (doc: EditorState['doc']) => {
    if (changeTimer.current) clearTimeout(changeTimer.current);
    const fire = () => {
      const v = serialize(doc);
      propsRef.current.onChange?.(v);
      measureNow(v);
    };
    if (doc.content.size <= IMMEDIATE_CHANGE_SIZE) fire();
    else changeTimer.current = setTimeout(fire, CHANGE_DELAY_MS);
  };

  const replaceDoc = (doc: EditorState['doc'], notify: boolean) => {
    const view = viewRef.current!;
    const state = EditorState.create({ doc, plugins: view.state.plugins });
    view.updateState(state.apply(state.tr.setSelection(TextSelection.atEnd(state.doc))));
    setList(null);
    if (notify) notifyChange(view.state.doc);
    else void measureNow(serialize(view.state.doc));
    setTick((t) => t + 1);
  };

  const emptyDoc = () => schema.nodes.doc.create(null, schema.nodes.paragraph.create());

  /**
   * Loads a stored value once the core has parsed it; a later load wins, and
   * a draft arriving after the user started typing is dropped.
   */
  const loadValue = (body: string, format: 'md' | undefined, mentions: MentionName[], onlyIfEmpty: boolean) => {
    const seq = ++loadSeq.current;
    return propsRef.current.parse(body, format, mentions).then((blocks) => {
      const view = viewRef.current;
      if (!view || seq !== loadSeq.current || (onlyIfEmpty && !isEmpty(view.state))) return;
      replaceDoc(bodyToContent(blocks, format), false);
    });
  };

  const updateSuggestions = (state: EditorState) => {
    const trigger = state.selection.empty && !inCodeBlock(state) ? findTrigger(textBefore(state)) : null;
    const seq = ++searchSeq.current;
    if (!trigger) return setList(null);
    const p = propsRef.current;
    if (!trigger.searchable) {
      // Too short to search: only let the emoji data load.
      p.searchEmoji(trigger.query).catch(() => undefined);
      return setList(null);
    }
    const search: Promise<Suggestion[]> =
      trigger.kind === 'people'
        ? p.searchPeople(trigger.query).then((r) => r.map((entry) => ({ kind: 'people' as const, entry })))
        : trigger.kind === 'channels'
          ? p.searchChannels(trigger.query).then((r) => r.map((entry) => ({ kind: 'channels' as const, entry })))
          : p.searchEmoji(trigger.query).then((r) => r.map((entry) => ({ kind: 'emoji' as const, entry })));
    search
      .catch(() => [] as Suggestion[])
      .then((entries) => {
        if (seq !== searchSeq.current) return;
        const kept = entries.slice(0, MAX_SUGGESTIONS);
        setList(kept.length ? { trigger, entries: kept, highlighted: 0 } : null);
      });
  };

  const replaceShortcode = (state: EditorState) => {
    const found = typedShortcode(textBefore(state));
    if (!found) return;
    const seq = searchSeq.current;
    propsRef.current
      .searchEmoji(found.shortcode)
      .then((entries) => {
        const exact = entries.find((e) => e.shortcode === found.shortcode);
        const view = viewRef.current;
        if (!exact || !view || seq !== searchSeq.current) return;
        const { $from } = view.state.selection;
        const from = $from.start() + found.at;
        if (view.state.doc.textBetween(from, $from.pos) !== `:${found.shortcode}:`) return;
        view.dispatch(view.state.tr.insertText(exact.emoji, from, $from.pos));
      })
      .catch(() => undefined);
  };

  const choose = (index: number) => {
    const view = viewRef.current!;
    const open = listRef.current;
    if (!open) return;
    const chosen = open.entries[index];
    const { $from } = view.state.selection;
    const from = $from.start() + open.trigger.at;
    const to = $from.pos;
    let tr = view.state.tr;
    if (chosen.kind === 'people') {
      tr = tr.replaceWith(from, to, [schema.nodes.mention.create({ id: chosen.entry.id, label: chosen.entry.name }), schema.text(' ')]);
    } else if (chosen.kind === 'channels') {
      tr = tr.replaceWith(from, to, schema.nodes.channel.create({ label: chosen.entry.name }));
    } else {
      tr = tr.insertText(chosen.entry.emoji, from, to);
    }
    searchSeq.current++;
    setList(null);
    view.dispatch(tr.scrollIntoView());
    view.focus();
  };

  const openLinkForm = () => {
    const view = viewRef.current!;
    if (inCodeBlock(view.state)) return;
    const range = linkRange(view.state);
    setLinkForm({ withSelection: range.from !== range.to, href: range.href });
  };

  const runFormatting = (name: FormattingName) => {
    const view = viewRef.current!;
    if (name === 'link') return openLinkForm();
    formatting[name](view.state, view.dispatch);
    view.focus();
  };

  const send = async () => {
    const view = viewRef.current!;
    const p = propsRef.current;
    const v = serialize(view.state.doc);
    if (v.body.trim() === '' || p.disabled) return;
    const measured = await measureNow(v);
    if (measured?.tooLong) {
      setTooLongShown(true);
      return;
    }
    const sentDoc = view.state.doc;
    const result = p.onSend(v);
    if (result === false) return;
    replaceDoc(emptyDoc(), true);
    if (result instanceof Promise) {
      const outcome = await result.catch(() => false);
      if (outcome === false && viewRef.current && isEmpty(viewRef.current.state)) replaceDoc(sentDoc, true);
    }
  };

  const handleKey = (view: EditorView, event: KeyboardEvent): boolean => {
    if (event.isComposing || view.composing) return false;
    const open = listRef.current;
    if (open) {
      const move = (delta: number) => setList({ ...open, highlighted: (open.highlighted + delta + open.entries.length) % open.entries.length });
      if (event.key === 'ArrowDown') return move(1), true;
      if (event.key === 'ArrowUp') return move(-1), true;
      if ((event.key === 'Enter' && !event.shiftKey) || event.key === 'Tab') return choose(open.highlighted), true;
      if (event.key === 'Escape') {
        searchSeq.current++;
        setList(null);
        return true;
      }
    }
    const p = propsRef.current;
    if (p.onShortcut?.(event)) return true;
    const mod = apple ? event.metaKey : event.ctrlKey;
    if (mod && !event.shiftKey && !event.altKey && event.key.toLowerCase() === 'k') {
      // Kept from the page's own Control+K while the composer has focus.
      event.stopPropagation();
      openLinkForm();
      return true;
    }
    if (event.key === 'Enter') {
      if (mod) return void send(), true;
      if (fenceToCodeBlock(view.state, view.dispatch)) return true;
      if (codeBlockEnter(view.state, view.dispatch)) return true;
      if (p.mode === 'desktop' && !event.shiftKey) return void send(), true;
      return newBlock(view.state, view.dispatch);
    }
    if (event.key === 'Escape' && p.onEscape) {
      p.onEscape();
      return true;
    }
    if (event.key === 'ArrowUp' && isEmpty(view.state) && p.onEditLast) {
      p.onEditLast();
      return true;
    }
    return false;
  };

  const handlePaste = (view: EditorView, event: ClipboardEvent): boolean => {
    const data = event.clipboardData;
    if (!data) return false;
    const files = Array.from(data.files ?? []);
    let text: string;
    try {
      text = data.getData('text/plain');
    } catch {
      if (files.length) propsRef.current.onPasteFiles?.(files);
      return true;
    }
    if (files.length && !text) {
      propsRef.current.onPasteFiles?.(files);
      return true;
    }
    const state = view.state;
    const inCode = inCodeBlock(state);
    const single = text.trim();
    if (!state.selection.empty && !inCode && single && !/\s/.test(single)) {
      const href = normaliseHref(single);
      if (href) {
        const { from, to } = state.selection;
        view.dispatch(state.tr.addMark(from, to, schema.marks.link.create({ href })));
        return true;
      }
    }
    if (inCode) {
      view.dispatch(state.tr.insertText(text).scrollIntoView());
      return true;
    }
    if (!data.getData('text/html') && FENCE_LINE.test(text)) {
      // Inserted where the cursor is once the core has read the dialect;
      // should that fail, the text goes in as it is.
      propsRef.current.parse(text, 'md', []).then(
        (blocks) => {
          const v = viewRef.current;
          v?.dispatch(v.state.tr.replaceSelection(new Slice(bodyToContent(blocks, 'md').content, 1, 1)).scrollIntoView());
        },
        () => {
          const v = viewRef.current;
          v?.dispatch(v.state.tr.insertText(text).scrollIntoView());
        },
      );
      return true;
    }
    return false;
  };

  useLayoutEffect(() => {
    const p = propsRef.current;
    const formattingKeys = keymap({
      'Mod-b': formatting.bold,
      'Mod-i': formatting.italic,
      'Mod-Shift-x': formatting.strike,
      'Mod-e': formatting.code,
      'Mod-Shift-7': formatting.orderedList,
      'Mod-Shift-8': formatting.bulletList,
      'Mod-Shift-9': formatting.quote,
      'Mod-Alt-Shift-c': formatting.codeBlock,
      'Mod-z': undo,
      'Mod-Shift-z': redo,
      'Mod-y': redo,
      ArrowDown: codeBlockDown,
      'Shift-Enter': chainCommands(codeBlockEnter, newBlock),
    });
    const state = EditorState.create({ doc: emptyDoc(), plugins: [history(), formattingKeys, keymap(baseKeymap)] });
    const view = new EditorView(host.current!, {
      state: state.apply(state.tr.setSelection(TextSelection.atEnd(state.doc))),
      editable: () => !propsRef.current.disabled,
      attributes: { role: 'textbox', 'aria-multiline': 'true', 'aria-label': p.label, class: 'composer-editor' },
      handleKeyDown: handleKey,
      handlePaste,
      handleDrop: (_view, event) => {
        const files = Array.from((event as DragEvent).dataTransfer?.files ?? []);
        if (!files.length) return false;
        event.preventDefault();
        propsRef.current.onPasteFiles?.(files);
        return true;
      },
      clipboardTextParser: (text, $context) => {
        if ($context.parent.type.spec.code) return new Slice(Fragment.from(schema.text(text)), 0, 0);
        const paragraphs = text.split(/\r\n?|\n/).map((line) => schema.nodes.paragraph.create(null, line ? schema.text(line) : null));
        return new Slice(Fragment.from(paragraphs), 1, 1);
      },
      dispatchTransaction: (tr) => {
        const next = view.state.apply(tr);
        view.updateState(next);
        if (tr.docChanged) {
          setTooLongShown(false);
          notifyChange(next.doc);
          updateSuggestions(next);
          if (tr.getMeta('uiEvent') !== 'paste') replaceShortcode(next);
        } else if (tr.selectionSet) updateSuggestions(next);
        setTick((t) => t + 1);
      },
    });
    viewRef.current = view;
    void measureNow(serialize(view.state.doc));
    if (p.initialBody?.trim()) loadValue(p.initialBody, p.initialFormat, p.initialMentions ?? [], true).catch(() => undefined);
    return () => {
      if (changeTimer.current) clearTimeout(changeTimer.current);
      view.destroy();
      viewRef.current = null;
    };
    // The editor is made once; later prop changes are read through propsRef.
  }, []);

  useEffect(() => {
    const el = root.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => setWidth(entry.contentRect.width));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useImperativeHandle(props.ref, () => ({
    focus: () => viewRef.current?.focus(),
    insertText: (text, options) => {
      const view = viewRef.current!;
      if (options?.focus !== false) view.focus();
      view.dispatch(view.state.tr.insertText(text).scrollIntoView());
    },
    startMention: () => {
      const view = viewRef.current!;
      view.focus();
      const before = textBefore(view.state);
      const spaced = before === '' || /\s$/.test(before);
      view.dispatch(view.state.tr.insertText(spaced ? '@' : ' @').scrollIntoView());
    },
    setContent: (body, options) => loadValue(body, options?.format, options?.mentions ?? [], false),
    clear: () => replaceDoc(emptyDoc(), true),
    getValue: value,
    dictate: () => {
      const view = viewRef.current!;
      propsRef.current.onDictate?.((text) => view.dispatch(view.state.tr.insertText(text).scrollIntoView()));
    },
    showFormatting: () => setMenuOpen(true),
  }));

  const view = viewRef.current;
  const state = view?.state;
  const current = state ? serialize(state.doc) : { body: '', mentions: [] };
  const tooLong = verdict?.tooLong ?? false;
  const sendDisabled = !!props.disabled || current.body.trim() === '' || tooLong;
  const active: Partial<Record<FormattingName, boolean>> = state
    ? {
        bold: markActive(state, schema.marks.bold),
        italic: markActive(state, schema.marks.italic),
        strike: markActive(state, schema.marks.strike),
        code: markActive(state, schema.marks.code),
        link: markActive(state, schema.marks.link),
        codeBlock: inCodeBlock(state),
      }
    : {};
  const longPress = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hasSendOptions = props.mode === 'phone' && !!props.sendOptions?.length;

  return (
    <div ref={root} className={`composer composer-${props.mode}${tooLong && tooLongShown ? ' too-long' : ''}`}>
      <Toolbar
        width={width}
        apple={apple}
        active={active}
        phone={props.mode === 'phone'}
        menuOpen={menuOpen}
        onMenuOpen={setMenuOpen}
        onRun={runFormatting}
      />
      <div className="composer-field">
        <div ref={host} />
        {state && isEmpty(state) && (
          <span className="composer-placeholder" aria-hidden="true">
            {props.placeholder ?? 'Message'}
          </span>
        )}
      </div>
      {state && inCodeBlock(state) && (
        <p className="composer-hint">
          {'Inside a code block, Enter adds a line. '}
          {apple ? '⌘' : 'Ctrl+'}
          {'Enter sends. Three Enters or the down arrow leaves the block.'}
        </p>
      )}
      {list && (
        <ul className="suggestions" role="listbox">
          {list.entries.map((s, k) => (
            <li
              key={k}
              role="option"
              aria-selected={k === list.highlighted}
              onMouseDown={(e) => {
                e.preventDefault();
                choose(k);
              }}
            >
              {s.kind === 'people' ? s.entry.name : s.kind === 'channels' ? `#${s.entry.name}` : `${s.entry.emoji} :${s.entry.shortcode}:`}
            </li>
          ))}
        </ul>
      )}
      {linkForm && (
        <LinkForm
          withSelection={linkForm.withSelection}
          existingHref={linkForm.href}
          onCancel={() => {
            setLinkForm(null);
            viewRef.current?.focus();
          }}
          onRemove={() => {
            const v = viewRef.current!;
            const range = linkRange(v.state);
            v.dispatch(v.state.tr.removeMark(range.from, range.to, schema.marks.link));
            setLinkForm(null);
            v.focus();
          }}
          onSubmit={(href, text) => {
            const v = viewRef.current!;
            const range = linkRange(v.state);
            const mark = schema.marks.link.create({ href });
            if (range.from !== range.to) {
              const tr = v.state.tr.removeMark(range.from, range.to, schema.marks.link).addMark(range.from, range.to, mark);
              v.dispatch(tr.setSelection(TextSelection.create(tr.doc, range.to)).setStoredMarks([]));
            } else {
              const shown = text || href;
              const tr = v.state.tr.replaceSelectionWith(schema.text(shown, [mark]), false).insertText(' ');
              v.dispatch(tr.setStoredMarks([]));
            }
            setLinkForm(null);
            v.focus();
          }}
        />
      )}
      {verdict?.message && (
        <p className="size-status" role="status">
          {verdict.message}
        </p>
      )}
      <button
        type="button"
        className="send"
        disabled={sendDisabled}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => {
          // The click that ends a long press only opened the send options.
          if (sendMenu) return;
          void send();
        }}
        onPointerDown={() => {
          if (hasSendOptions) longPress.current = setTimeout(() => setSendMenu(true), LONG_PRESS_MS);
        }}
        onPointerUp={() => longPress.current && clearTimeout(longPress.current)}
        onPointerLeave={() => longPress.current && clearTimeout(longPress.current)}
        onContextMenu={(e) => {
          if (!hasSendOptions) return;
          e.preventDefault();
          setSendMenu(true);
        }}
      >
        Send
      </button>
      {sendMenu && props.sendOptions && (
        <div role="menu" className="menu send-options" aria-label="Send options">
          {props.sendOptions.map((option) => (
            <button
              key={option.label}
              type="button"
              role="menuitem"
              onClick={() => {
                setSendMenu(false);
                option.onSelect();
              }}
            >
              {option.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export default Composer;
