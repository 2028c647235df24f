import { Fragment, type ReactNode } from 'react';
import type { Block, Inline, ListBlock } from '../core/surface.gen';

interface Props {
  blocks: Block[];
  onOpenLink: (href: string) => void;
}

function lines(text: string): ReactNode {
  const parts = text.split('\n');
  return parts.map((part, k) => (
    <Fragment key={k}>
      {k > 0 && <br />}
      {part}
    </Fragment>
  ));
}

function inlines(nodes: Inline[], onOpenLink: Props['onOpenLink']): ReactNode {
  return nodes.map((node, k) => {
    switch (node.type) {
      case 'text':
        return <Fragment key={k}>{lines(node.text)}</Fragment>;
      case 'code':
        return <code key={k}>{node.text}</code>;
      case 'bold':
        return <strong key={k}>{inlines(node.children, onOpenLink)}</strong>;
      case 'italic':
        return <em key={k}>{inlines(node.children, onOpenLink)}</em>;
      case 'strike':
        return <s key={k}>{inlines(node.children, onOpenLink)}</s>;
      case 'mention':
        return (
          <span key={k} className="mention">
            @{node.name}
          </span>
        );
      case 'channel':
        return (
          <span key={k} className="channel">
            #{node.name}
          </span>
        );
      case 'link':
        return (
          <a
            key={k}
            href={node.href}
            rel="noopener noreferrer"
            onClick={(event) => {
              event.preventDefault();
              onOpenLink(node.href);
            }}
          >
            {inlines(node.children, onOpenLink)}
          </a>
        );
    }
  });
}

function list(block: ListBlock, onOpenLink: Props['onOpenLink'], key: number): ReactNode {
  const items = block.items.map((item, k) => (
    <li key={k}>
      {inlines(item.content, onOpenLink)}
      {item.lists.map((nested, n) => list(nested, onOpenLink, n))}
    </li>
  ));
  return block.ordered ? (
    <ol key={key} start={block.start}>
      {items}
    </ol>
  ) : (
    <ul key={key}>{items}</ul>
  );
}

/** A body as the core parsed it, as markup; text is always rendered as text, never as HTML. */
export function RichText({ blocks, onOpenLink }: Props) {
  return (
    <div className="rich-text">
      {blocks.map((block, k) => {
        switch (block.type) {
          case 'paragraph':
            return <p key={k}>{inlines(block.content, onOpenLink)}</p>;
          case 'quote':
            return <blockquote key={k}>{inlines(block.content, onOpenLink)}</blockquote>;
          case 'code_block':
            return (
              <pre key={k} data-language={block.language}>
                <code>{block.text}</code>
              </pre>
            );
          case 'list':
            return list(block, onOpenLink, k);
        }
      })}
    </div>
  );
}
