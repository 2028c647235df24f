import type { Block, Inline, ListBlock } from './nodes';

function inlineText(nodes: Inline[], addresses: boolean): string {
  return nodes
    .map((node) => {
      switch (node.type) {
        case 'text':
        case 'code':
          return node.text;
        case 'bold':
        case 'italic':
        case 'strike':
          return inlineText(node.children, addresses);
        case 'link': {
          const text = inlineText(node.children, addresses);
          return addresses && !node.auto && text !== node.href ? `${text} (${node.href})` : text;
        }
        case 'mention':
          return `@${node.name}`;
        case 'channel':
          return `#${node.name}`;
      }
    })
    .join('');
}

function listLines(list: ListBlock, depth: number, addresses: boolean): string[] {
  return list.items.flatMap((item, k) => [
    `${'  '.repeat(depth)}${list.ordered ? `${list.start + k}.` : '•'} ${inlineText(item.children, addresses)}`,
    ...item.lists.flatMap((nested) => listLines(nested, depth + 1, addresses)),
  ]);
}

/** The body as plain text, for previews, quotes and copying. */
export function plainText(blocks: Block[], addresses = false): string {
  return blocks
    .map((block) => {
      switch (block.type) {
        case 'paragraph':
        case 'quote':
          return inlineText(block.children, addresses);
        case 'code':
          return block.text;
        case 'list':
          return listLines(block, 0, addresses).join('\n');
      }
    })
    .join('\n');
}
