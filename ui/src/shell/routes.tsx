// Every address of the interface, its group for the session guard, and what it
// shows in the wide and the narrow layout.
import { Suspense, useEffect, type ReactNode } from 'react';
import { Navigate, Route, Routes, useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import { coreCall } from '../core';
import { useAssistantPanel } from './assistant-panel';
import { infoPanelQuery, useAsideChoice } from './aside';
import { guard, type RouteGroup } from './guards';
import { useLayout } from './layout';
import { AppLink } from './links';
import { Page } from './page';
import { AssistantScreen, ChooseChat, NoChannels, Screen, YourCalls, YourContacts } from './placeholders';
import { lazyScreen } from './screens';
import { useSession } from './session';
import { spaceLanding, useShellData } from './shell-data';
import { NotFoundScreen, StartErrorScreen, WaitingScreen } from './status-screens';
import { ThemeChoice } from './theme-choice';

const Chats = lazyScreen(() => import('../chats').then((m) => ({ default: m.ChatListScreen })));
const Chat = lazyScreen(() => import('../chats').then((m) => ({ default: m.ChatScreen })));
const Thread = lazyScreen(() => import('../threads').then((m) => ({ default: m.ThreadPane })));
const ChatInfo = lazyScreen(() => import('../chats/ChatInfo').then((m) => ({ default: m.ChatInfoScreen })));
const JoinGroup = lazyScreen(() => import('../people').then((m) => ({ default: m.JoinInviteScreen })));
const SignIn = lazyScreen(() => import('../screens/sign-in/sign-in-page'));
const SignUp = lazyScreen(() => import('../screens/sign-in/sign-up-page'));
const Registration = lazyScreen(() => import('../screens/sign-in/registration-page'));
const ForgotPassword = lazyScreen(() => import('../screens/sign-in/forgot-password-page'));
const VerifyEmail = lazyScreen(() => import('../screens/sign-in/verify-email-page'));
const ResetPassword = lazyScreen(() => import('../screens/sign-in/reset-password-page'));
const PinReset = lazyScreen(() => import('../screens/sign-in/pin-reset-page'));
const OwnServer = lazyScreen(() => import('../screens/sign-in/own-server-page'));
const Spaces = lazyScreen(() => import('../spaces').then((m) => ({ default: m.SpacesScreen })));
const JoinSpace = lazyScreen(() => import('../spaces').then((m) => ({ default: m.JoinSpaceScreen })));
const SharedChannel = lazyScreen(() => import('../spaces').then((m) => ({ default: m.ShareScreen })));
const SpaceChannels = lazyScreen(() => import('../spaces').then((m) => ({ default: m.SpaceChannelsScreen })));
const Channel = lazyScreen(() => import('../spaces').then((m) => ({ default: m.ChannelScreen })));
const SpaceMembers = lazyScreen(() => import('../spaces').then((m) => ({ default: m.MembersScreen })));
const ManageSpace = lazyScreen(() => import('../spaces').then((m) => ({ default: m.ManageScreen })));
const NotificationSettings = lazyScreen(() => import('../notify').then((m) => ({ default: m.NotificationSettingsScreen })));
const ChatNotifications = lazyScreen(() => import('../notify').then((m) => ({ default: m.ChatNotificationsScreen })));

/** Shows `children` when the session allows the group, else what the guard says. */
function Guard({ group, children }: { group: RouteGroup | null; children?: ReactNode }) {
  const session = useSession();
  const location = useLocation();
  const outcome = guard(session.state, group, location);
  switch (outcome.show) {
    case 'route':
      return <>{children}</>;
    case 'waiting':
      return <WaitingScreen firstRun={session.state === 'starting' && session.firstRun} />;
    case 'error':
      return <StartErrorScreen error={session.error} />;
    case 'redirect':
      return <Navigate to={outcome.to} replace />;
    case 'not-found':
      return <NotFoundScreen button={outcome.button} />;
  }
}

/** A page of the signed-out or open groups: one centred screen in either layout. */
function Plain({ children }: { children: ReactNode }) {
  return (
    <div className="plain-page">
      <Suspense fallback={null}>{children}</Suspense>
    </div>
  );
}

/** The wide form replaces the address; the narrow form is a page of its own. */
function WideRedirect({ to, narrow }: { to: string; narrow: ReactNode }) {
  return useLayout() === 'wide' ? <Navigate to={to} replace /> : <Page main={narrow} />;
}

function ChatsRoute() {
  const [query] = useSearchParams();
  const filter = query.get('filter');
  return <Page list={<Chats filter={filter} />} keepList main={<ChooseChat />} narrow={<Chats filter={filter} />} />;
}

/** A channel opened as a chat is shown in its space, when the core places it in one. */
function useChannelInSpace(chatId: string) {
  const navigate = useNavigate();
  const { search } = useLocation();
  useEffect(() => {
    let live = true;
    coreCall('channelSpace', { chatId }).then(
      (spaceId) => live && spaceId && navigate(`/spaces/${encodeURIComponent(spaceId)}/${encodeURIComponent(chatId)}${search}`, { replace: true }),
      () => {},
    );
    return () => void (live = false);
  }, [chatId]);
}

function ChatRoute() {
  const { id = '' } = useParams();
  const [query] = useSearchParams();
  useChannelInSpace(id);
  if (id === 'ostrune') return <AssistantRoute conversations={false} />;
  const thread = query.get('thread');
  const info = query.get('panel') === 'info' ? <ChatInfo chatId={id} /> : undefined;
  const aside = thread ? <Thread chatId={id} rootId={thread} closeTo={`/chats/${encodeURIComponent(id)}`} /> : info;
  // A thread open beside the chat stays open when the window narrows.
  const narrow = thread ? <NarrowThread chatId={id} rootId={thread} /> : <NarrowChat chatId={id} />;
  return <Page list={<Chats filter={null} />} main={<Chat chatId={id} />} aside={aside} narrow={narrow} />;
}

function NarrowThread({ chatId, rootId }: { chatId: string; rootId: string }) {
  return (
    <NarrowBack to={`/chats/${encodeURIComponent(chatId)}`} label="Chat">
      <Thread chatId={chatId} rootId={rootId} />
    </NarrowBack>
  );
}

function JoinGroupRoute() {
  const { code = '' } = useParams();
  return <Page main={<JoinGroup code={code} />} />;
}

/** A chat's thread: beside the chat in the wide layout, a page of its own in the narrow one. */
function ChatThreadRoute() {
  const { id = '', rootId = '' } = useParams();
  const chat = `/chats/${encodeURIComponent(id)}`;
  return <WideRedirect to={`${chat}?thread=${encodeURIComponent(rootId)}`} narrow={<NarrowThread chatId={id} rootId={rootId} />} />;
}

/** A narrow screen that stands alone, without the tab bar: its way back is above it. */
function NarrowBack({ to, label, children }: { to: string; label: string; children: ReactNode }) {
  return (
    <div className="narrow-screen">
      <AppLink to={to} className="back-link">
        {label}
      </AppLink>
      {children}
    </div>
  );
}

function NarrowChat({ chatId }: { chatId: string }) {
  return (
    <NarrowBack to="/chats" label="Chats">
      <Chat chatId={chatId} />
    </NarrowBack>
  );
}

function ChatNotificationsRoute() {
  const { id = '' } = useParams();
  const main = <ChatNotifications chatId={id} />;
  return <Page list={<Chats filter={null} />} main={main} narrow={<NarrowBack to={`/chats/${encodeURIComponent(id)}`} label="Chat">{main}</NarrowBack>} />;
}

function ChatInfoRoute() {
  const { id = '' } = useParams();
  const { search } = useLocation();
  const narrow = (
    <NarrowBack to={`/chats/${encodeURIComponent(id)}`} label="Chat">
      <ChatInfo chatId={id} />
    </NarrowBack>
  );
  return <WideRedirect to={`/chats/${encodeURIComponent(id)}${infoPanelQuery(search)}`} narrow={narrow} />;
}

function MessageRoute() {
  const { chatId = '', messageId = '' } = useParams();
  return <Page main={<Chat chatId={chatId} messageId={messageId} />} />;
}

function CallRoute() {
  return <Page list={<Screen title="Calls" />} main={<Screen title="Call" />} />;
}

/** Wide: opens the assistant panel and goes back to the last place shown. Narrow: the assistant screen. */
function AssistantRoute({ conversations }: { conversations: boolean }) {
  const layout = useLayout();
  const panel = useAssistantPanel();
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const view = { conversations, conversation: query.get('c'), fresh: query.get('new') === '1' };
  const wide = layout === 'wide';
  useEffect(() => {
    if (!wide) return;
    panel.show(view);
    navigate(panel.lastPlace(), { replace: true });
    // Once per arrival at the address: the panel keeps the view from then on.
  }, [wide]);
  return wide ? null : <Page main={<AssistantScreen view={view} />} />;
}

function ContactRoute() {
  return <Page list={<Screen title="Contacts" />} keepList main={<Screen title="Contact" />} />;
}

function SpaceRoute() {
  const { spaceId = '' } = useParams();
  const { search } = useLocation();
  const layout = useLayout();
  const space = useShellData().spaces.find((tile) => tile.id === spaceId);
  const channel = space ? spaceLanding(space) : null;
  const list = <SpaceChannels spaceId={spaceId} />;
  if (layout === 'narrow') {
    return (
      <Page
        main={
          <NarrowBack to="/spaces" label="Spaces">
            {list}
          </NarrowBack>
        }
      />
    );
  }
  if (channel !== null) return <Navigate to={`/spaces/${encodeURIComponent(spaceId)}/${encodeURIComponent(channel)}${search}`} replace />;
  return <Page list={list} main={<NoChannels />} />;
}

/** A page of a space beside its channel list; alone in the narrow layout. */
function SpacePageRoute({ page }: { page: 'members' | 'manage' }) {
  const { spaceId = '' } = useParams();
  const main = page === 'members' ? <SpaceMembers spaceId={spaceId} /> : <ManageSpace spaceId={spaceId} />;
  return <Page list={<SpaceChannels spaceId={spaceId} />} main={main} narrow={<NarrowBack to={`/spaces/${encodeURIComponent(spaceId)}`} label="Channels">{main}</NarrowBack>} />;
}

function JoinSpaceRoute() {
  const { code = '' } = useParams();
  return <Page main={<JoinSpace code={code} />} />;
}

function SharedChannelRoute() {
  const { code = '' } = useParams();
  return <Page main={<SharedChannel code={code} />} />;
}

/** The aside of a wide view until its own screens land: its title and a way to close it. */
function AsidePlaceholder({ title }: { title: string }) {
  const choose = useAsideChoice();
  return (
    <div className="screen-placeholder">
      <h1>{title}</h1>
      <button type="button" className="button" onClick={() => choose(null)}>
        Close
      </button>
    </div>
  );
}

function ChannelRoute() {
  const { spaceId = '', chatId = '' } = useParams();
  const [query] = useSearchParams();
  const thread = query.get('thread');
  const panel = query.get('panel');
  const aside = thread !== null ? <AsidePlaceholder title="Thread" /> : panel !== null ? <AsidePlaceholder title="Channel info" /> : undefined;
  const channel = <Channel spaceId={spaceId} chatId={chatId} />;
  return (
    <Page
      list={<SpaceChannels spaceId={spaceId} selectedId={chatId} />}
      main={channel}
      aside={aside}
      narrow={<NarrowBack to={`/spaces/${encodeURIComponent(spaceId)}`} label="Channels">{channel}</NarrowBack>}
    />
  );
}

function ChannelInfoRoute() {
  const { spaceId = '', chatId = '' } = useParams();
  const { search } = useLocation();
  const to = `/spaces/${encodeURIComponent(spaceId)}/${encodeURIComponent(chatId)}${infoPanelQuery(search)}`;
  return <WideRedirect to={to} narrow={<Screen title="Channel info" />} />;
}

function ThreadRoute() {
  const { spaceId = '', chatId = '', rootId = '' } = useParams();
  const channel = `/spaces/${encodeURIComponent(spaceId)}/${encodeURIComponent(chatId)}`;
  return <WideRedirect to={`${channel}?thread=${encodeURIComponent(rootId)}`} narrow={<Screen title="Thread" />} />;
}

function Settings() {
  return (
    <div className="screen-placeholder">
      <h1>Settings</h1>
      <ThemeChoice />
      <AppLink to="/you/notifications">Notifications and sounds</AppLink>
    </div>
  );
}

/** A signed-in page whose screen comes later, shown in the main pane in both layouts. */
const MainOnly = ({ title }: { title: string }) => <Page main={<Screen title={title} />} />;

const signedIn: Array<[string, ReactNode]> = [
  ['/chats', <ChatsRoute />],
  ['/chats/:id', <ChatRoute />],
  ['/chats/:id/info', <ChatInfoRoute />],
  ['/chats/:id/thread/:rootId', <ChatThreadRoute />],
  ['/chats/:id/notifications', <ChatNotificationsRoute />],
  ['/m/:chatId/:messageId', <MessageRoute />],
  ['/calls', <Page list={<Screen title="Calls" />} main={<YourCalls />} narrow={<Screen title="Calls" />} />],
  ['/calls/:id', <CallRoute />],
  ['/ostrune', <AssistantRoute conversations={false} />],
  ['/ostrune/conversations', <AssistantRoute conversations />],
  ['/contacts', <Page list={<Screen title="Contacts" />} keepList main={<YourContacts />} narrow={<Screen title="Contacts" />} />],
  ['/contacts/:id', <ContactRoute />],
  ['/join/:code', <JoinGroupRoute />],
  ['/chat/:digits', <MainOnly title="Chat by phone number" />],
  ['/you', <Page main={<Settings />} />],
  ['/you/account', <MainOnly title="Account" />],
  ['/you/notifications', <Page main={<NotificationSettings />} narrow={<NarrowBack to="/you" label="Settings"><NotificationSettings /></NarrowBack>} />],
  ['/share', <MainOnly title="Share" />],
  ['/spaces', <Page main={<Spaces />} />],
  ['/spaces/join/:code', <JoinSpaceRoute />],
  ['/spaces/share/:code', <SharedChannelRoute />],
  ['/spaces/:spaceId', <SpaceRoute />],
  ['/spaces/:spaceId/members', <SpacePageRoute page="members" />],
  ['/spaces/:spaceId/manage', <SpacePageRoute page="manage" />],
  ['/spaces/:spaceId/:chatId', <ChannelRoute />],
  ['/spaces/:spaceId/:chatId/info', <ChannelInfoRoute />],
  ['/spaces/:spaceId/:chatId/thread/:rootId', <ThreadRoute />],
  ['/later', <MainOnly title="Later" />],
  ['/search', <MainOnly title="Search" />],
  ['/import', <MainOnly title="Import" />],
];

const signedOut: Array<[string, ReactNode]> = [
  ['/sign-in', <SignIn />],
  ['/sign-up', <SignUp />],
  ['/sign-up/email', <Registration />],
  ['/forgot-password', <ForgotPassword />],
];

const open: Array<[string, ReactNode]> = [
  ['/status', <Screen title="Status" />],
  ['/verify-email', <VerifyEmail />],
  ['/reset-password', <ResetPassword />],
  ['/phone/pin-reset', <PinReset />],
  ['/own-server', <OwnServer />],
  ['/link/callback', <Screen title="Linking" />],
];

export function ShellRoutes() {
  const plain = (group: RouteGroup, [path, element]: [string, ReactNode]) => (
    <Route key={path} path={path} element={<Guard group={group}><Plain>{element}</Plain></Guard>} />
  );
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/chats" replace />} />
      {/* The host opens the page at its entry document's own address. */}
      <Route path="/index.html" element={<Navigate to="/chats" replace />} />
      {open.map((route) => plain('open', route))}
      {signedOut.map((route) => plain('signed-out', route))}
      {signedIn.map(([path, element]) => (
        <Route key={path} path={path} element={<Guard group="signed-in">{element}</Guard>} />
      ))}
      <Route path="*" element={<Guard group={null} />} />
    </Routes>
  );
}
