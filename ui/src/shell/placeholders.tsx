// Placeholders of the main pane, and the plain stand-ins of screens that are
// built elsewhere.
import type { AssistantView } from './assistant-panel';
import { Notice } from './status-screens';

export const ChooseChat = () => (
  <Notice
    title="Choose a chat"
    text="Pick a conversation from the list, or start a new one. Messages are end-to-end encrypted."
  />
);

export const YourCalls = () => (
  <Notice
    title="Your calls"
    text="Call someone back from the list, or start a call from any chat. Calls are end-to-end encrypted."
  />
);

export const YourContacts = () => (
  <Notice title="Your contacts" text="Choose someone to see their details and safety number." />
);

export const NoChannels = () => <Notice title="No channels yet" text="Browse the space's channels, or create one." />;

/** A screen whose contents come later: its title only. */
export const Screen = ({ title }: { title: string }) => (
  <div className="screen-placeholder">
    <h1>{title}</h1>
  </div>
);

export const AssistantScreen = ({ view }: { view: AssistantView }) => (
  <Screen title={view.conversations ? 'Ostrune conversations' : 'Ostrune'} />
);
