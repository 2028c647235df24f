import { MediaTile } from '../media/MediaTile';
import type { Bubble as BubbleModel } from './build_list';
import { RichText } from './RichText';
import type { Content, DisplayMessage } from '../core/surface.gen';

export interface BubbleActions {
  onRetry: (message: DisplayMessage) => void;
  onOpenQuote: (messageId: string) => void;
  onReact: (messageId: string, key: string, remove: boolean) => void;
  onOpenLink: (href: string) => void;
  /** Opens a photo or video in the viewer. */
  onOpenMedia?: (messageId: string) => void;
}

interface Props extends BubbleActions {
  bubble: BubbleModel;
  me: string;
}

// Texts, captions and answers arrive parsed from the core (`blocks`).
function ContentView({ message, content, me, onOpenLink, onOpenMedia }: { message: DisplayMessage; content: Content; me: string; onOpenLink: (href: string) => void; onOpenMedia?: (messageId: string) => void }) {
  switch (content.type) {
    case 'text':
    case 'ostrune':
      return <RichText blocks={message.blocks ?? []} onOpenLink={onOpenLink} />;
    case 'media':
      return (
        <MediaTile
          message={message}
          content={content}
          caption={message.blocks && <RichText blocks={message.blocks} onOpenLink={onOpenLink} />}
          onOpen={onOpenMedia}
        />
      );
    case 'location':
      return <p className="location">{content.title || (content.live_until ? 'Live location' : 'Location')}</p>;
    case 'contact':
      return <p className="contact">Contact: {content.name}</p>;
    case 'poll':
      return (
        <div className="poll">
          <p className="poll-question">{content.question}</p>
          <ul>
            {content.options.map((option, k) => (
              <li key={k}>{option}</li>
            ))}
          </ul>
        </div>
      );
    case 'call': {
      const missed = content.event === 'missed' && message.senderId !== me;
      return <p className="call">{missed ? 'Missed call' : content.media === 'video' ? 'Video call' : 'Voice call'}</p>;
    }
    default:
      return null;
  }
}

/** One bubble: a message or an album, with its quote, marks, status and reactions. */
export function Bubble({ bubble, me, onRetry, onOpenQuote, onReact, onOpenLink, onOpenMedia }: Props) {
  const first = bubble.messages[0];
  const classes = ['bubble', bubble.own ? 'own' : 'other', bubble.highlighted ? 'highlighted' : '', bubble.failed ? 'failed' : '']
    .filter(Boolean)
    .join(' ');
  return (
    <div className={classes} data-message-id={bubble.id}>
      {bubble.heading && <p className="bubble-heading">{bubble.heading}</p>}
      {bubble.forwarded && <p className="mark-forwarded">Forwarded</p>}
      {bubble.quote && (
        <button type="button" className={bubble.quote.loaded ? 'quote' : 'quote quote-missing'} onClick={() => onOpenQuote(bubble.quote!.messageId)}>
          <span className="quote-author">{bubble.quote.author}</span>
          <span className="quote-text">{bubble.quote.text}</span>
        </button>
      )}
      {bubble.unreadable !== null ? (
        <p className="unreadable">
          <em>{bubble.unreadable}</em>
        </p>
      ) : (
        <div className={bubble.messages.length > 1 ? 'album' : undefined}>
          {bubble.messages.map((m) =>
            m.content ? <ContentView key={m.id} message={m} content={m.content} me={me} onOpenLink={onOpenLink} onOpenMedia={onOpenMedia} /> : null,
          )}
        </div>
      )}
      {bubble.reactions.length > 0 && (
        <div className="reactions">
          {bubble.reactions.map((chip) => (
            <button key={chip.key} type="button" className="chip" aria-pressed={chip.mine} onClick={() => onReact(first.id, chip.key, chip.mine)}>
              {chip.key} {chip.count}
            </button>
          ))}
        </div>
      )}
      <p className="bubble-meta">
        {bubble.starred && <span className="mark-starred" aria-label="Starred">★</span>}
        {bubble.unverified && <span className="mark-unverified">Not verified</span>}
        {bubble.edited && <span className="mark-edited">Edited</span>}
        <time dateTime={bubble.messages[bubble.messages.length - 1].createdAt}>{bubble.time}</time>
        {bubble.status && <span className={`status status-${bubble.status.status}`}>{bubble.status.text}</span>}
      </p>
      {bubble.failed && (
        <button type="button" className="retry" onClick={() => onRetry(first)}>
          Retry
        </button>
      )}
    </div>
  );
}
