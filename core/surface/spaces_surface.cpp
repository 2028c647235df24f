/*
 * Registers the spaces operations and the `spaces` slice on a Surface. Every space, member,
 * channel and share operation is wrapped by onSpaces, which looks up the signed-in user's Spaces
 * when the call arrives and fails with kSignedOutText when there is none. Inside that wrapper,
 * thenSpaces and thenChannel pair a direct ApiClient call with a refetch of the spaces list or of
 * one channel, and answeringNothing adapts calls on Spaces that yield no value. The layout
 * operations and the slice share one SpaceLayout built over the profile's preferences, and the
 * slice is emitted again when either the messenger state or that layout changes.
 */
#include "core/surface/spaces_surface.h"

#include <stdexcept>
#include <utility>

#include "core/json/json_fields.h"
#include "core/json/wall_clock.h"
#include "core/spaces/space_channels.h"
#include "core/spaces/space_layout.h"
#include "core/spaces/space_links.h"
#include "core/surface/spaces_slices.h"
#include "core/surface/surface_args.h"

namespace velna::core {

namespace {

// The exact text that joinSpace and previewSpaceInvite fail with when the pasted invite holds no
// code; the signed-in test compares against it verbatim.
inline constexpr std::string_view kInviteNotWorking = "This invite does not work.";

using SpacesWork = std::function<Task<Json>(std::shared_ptr<Spaces>, Json)>;

// The operation runs `work` on the signed-in user's spaces, which it keeps
// alive until the work ends.
SurfaceOperation onSpaces(SpacesSource source, SpacesWork work) {
  // source.current() is asked on every call rather than once at definition, so an operation
  // defined while signed out starts working after sign-in without being defined again.
  return [source = std::move(source), work = std::move(work)](Json args) -> Task<Json> {
    std::shared_ptr<Spaces> spaces = source.current();
    if (!spaces) throw std::runtime_error(std::string(kSignedOutText));
    // The shared_ptr is moved into the work, whose coroutine frame owns it, so Spaces stays alive
    // across every suspension even if the user signs out meanwhile.
    Task<Json> running = work(std::move(spaces), std::move(args));
    // Awaiting here makes this operation's task finish only when the work does, carrying the
    // work's result or its exception to the caller.
    co_return co_await running;
  };
}

// A call to the service that changes a space, then the spaces fetched again.
template <class Call>
SpacesWork thenSpaces(Call call) {
  // `args` is a by-value parameter kept in this coroutine's frame, so the const reference that
  // `call` receives stays valid while the request is awaited.
  return [call](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
    auto running = call(spaces->api(), args);
    // The service's answer is dropped and only completion matters; if the call throws, the refresh
    // below never runs.
    co_await running;
    // Fetches the list again so the slice shows the change; the pass-through test expects exactly
    // one `GET /api/spaces` after each such call.
    co_await spaces->refreshSpaces();
    co_return nullptr;
  };
}

// A call to the service that changes a channel, then the channel fetched again.
template <class Call>
SpacesWork thenChannel(Call call) {
  return [call](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
    auto running = call(spaces->api(), args);
    co_await running;
    // Reads `channelId` from the same arguments the call used, so every operation built this way
    // must carry one; the test sees this refresh as the chat service's GET of that chat.
    co_await spaces->refreshChannel(argText(args, "channelId"));
    co_return nullptr;
  };
}

// Instantiated for calls on Spaces that return Task<void>; these operations delegate the whole
// change, including any refresh, to Spaces.
const auto answeringNothing = answeringNull<Spaces, std::function<Task<void>(Spaces&, const Json&)>>;

// The code of a pasted invite; an invite without one cannot work.
std::string pastedCode(const Json& args) {
  // Extracts the code from whatever was pasted; the test shows a full join link with a query
  // string yielding its code and `?!` yielding none.
  std::string code = inviteCodeOf(argText(args, "invite"));
  // Thrown before any request is made, so an invite without a code never reaches the service.
  if (code.empty()) throw std::runtime_error(std::string(kInviteNotWorking));
  return code;
}

// An absent answer becomes JSON null; the answer builders accept null, and the test checks the two
// previews still fit the schema for it.
Json answered(const Answer& answer) { return answer.value_or(Json(nullptr)); }

// Used by spaceInvite and createGuestInvite: both need a non-empty `code` in the answer to build
// the link the page shows.
Json linkOf(const Spaces& spaces, const Answer& answer) {
  const std::string code = answer ? textField(*answer, "code") : std::string();
  // An absent answer, a missing code and an empty code all end here, so the page never receives a
  // link without a code.
  if (code.empty()) throw UnreadableResponse();
  return {{"code", code}, {"link", spaceInviteLink(spaces.origin(), code)}};
}

// Translates the page's field names to the service's and copies only the keys present, so absent
// settings stay untouched; keys outside the table are dropped. Example from the test:
// {"autoJoin":true,"topic":"t"} becomes {"auto_join":true,"topic":"t"}.
Json channelChanges(const Json& changes) {
  Json body = Json::object();
  const std::pair<const char*, const char*> fields[] = {{"name", "name"},
                                                        {"topic", "topic"},
                                                        {"private", "private"},
                                                        {"autoJoin", "auto_join"},
                                                        {"onlyAdminsPost", "only_admins_post"}};
  for (const auto& [page, service] : fields) {
    if (changes.contains(page)) body[service] = changes.at(page);
  }
  return body;
}

// The layout operations go through this, so they fail while signed out; the signed-out test
// expects kSignedOutText from rememberChannel.
std::string myIdIn(const MessengerSource& source) { return textField(signedIn(source)->getState()->me, "id"); }

void defineSpaceOperations(Surface& surface, const SpacesSource& source) {
  surface.define("refreshSpaces", onSpaces(source, answeringNothing([](Spaces& spaces, const Json&) {
                   return spaces.refreshSpaces();
                 })));
  // Answers the new space's id; a missing `about` is sent as an empty text.
  surface.define("createSpace", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   Task<Space> making = spaces->createSpace(argText(args, "name"), argOptionalText(args, "about").value_or(""));
                   const Space space = co_await making;
                   co_return space.id;
                 }));
  // pastedCode runs inside the coroutine, so a codeless invite fails this call before any request.
  surface.define("joinSpace", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   Task<Space> joining = spaces->joinSpace(pastedCode(args));
                   const Space space = co_await joining;
                   co_return space.id;
                 }));
  // `delete` must be a boolean: true deletes the space, false only leaves it.
  surface.define("leaveSpace", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   return spaces.leaveSpace(argText(args, "spaceId"),
                                            args.at("delete").get<bool>() ? Departure::Delete : Departure::Leave);
                 })));
  // Sends only the fields given; with neither `name` nor `about` the body is an empty object. The
  // test's rename sends just {"name":"Choir II"}.
  surface.define("updateSpace", onSpaces(source, thenSpaces([](ApiClient& api, const Json& args) {
                   Json change = Json::object();
                   for (const char* field : {"name", "about"}) {
                     if (auto text = argOptionalText(args, field)) change[field] = *text;
                   }
                   return api.updateSpace(argText(args, "spaceId"), std::move(change));
                 })));
  surface.define("setSpaceNotifications", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   Json settings = Json::object();
                   // A missing `mutedUntil` is sent as an explicit null rather than left out,
                   // while `mentionsOnly` is required and `at` throws without it.
                   settings["muted_until"] = args.contains("mutedUntil") ? args.at("mutedUntil") : Json(nullptr);
                   settings["mentions_only"] = args.at("mentionsOnly");
                   return spaces.setSpaceNotifications(argText(args, "spaceId"), std::move(settings));
                 })));
  surface.define("markSpaceRead", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   return spaces.markSpaceRead(argText(args, "spaceId"));
                 })));
  surface.define("updateSpaceApps", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   // `apps` must be an object of names to booleans; `get` throws on any other
                   // shape.
                   return spaces.updateSpaceApps(argText(args, "spaceId"),
                                                 args.at("apps").get<std::map<std::string, bool>>());
                 })));
}

void defineMemberOperations(Surface& surface, const SpacesSource& source) {
  // Captures the messenger so the user's role and id are read from the state after the members
  // arrive.
  surface.define("spaceMembers", onSpaces(source, [messenger = source.messenger](std::shared_ptr<Spaces> spaces,
                                                                                Json args) -> Task<Json> {
                   const std::string spaceId = argText(args, "spaceId");
                   // The answer is awaited before the state is read, so the role reflects the
                   // state at the time the rows are built.
                   const Answer answer = co_await spaces->api().spaceMembers(spaceId);
                   const StateSnapshot state = signedIn(messenger)->getState();
                   // Stays Guest when the space is not in the state; otherwise the loop takes the
                   // role of the last space with this id.
                   SpaceRole mine = SpaceRole::Guest;
                   for (const Space& space : state->spaces) {
                     if (space.id == spaceId) mine = space.role;
                   }
                   // The user's own id goes along so their own row is not offered for management;
                   // in the test the `me` row reads canManage false.
                   co_return spaceMembers(answered(answer), mine, textField(state->me, "id"));
                 }));
  surface.define("setSpaceRole", onSpaces(source, thenSpaces([](ApiClient& api, const Json& args) {
                   // The role passes through unchanged; the schema has already refused unknown
                   // roles, as the test's `emperor` shows.
                   return api.setSpaceRole(argText(args, "spaceId"), argText(args, "userId"), args.at("role"));
                 })));
  surface.define("removeFromSpace", onSpaces(source, thenSpaces([](ApiClient& api, const Json& args) {
                   return api.removeFromSpace(argText(args, "spaceId"), argText(args, "userId"));
                 })));
  surface.define("spaceInvite", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   const Answer answer = co_await spaces->api().spaceInvite(argText(args, "spaceId"));
                   // The link is built before the refresh, so an unreadable answer throws without
                   // refetching; the refresh then lets the slice show the new invite.
                   Json link = linkOf(*spaces, answer);
                   co_await spaces->refreshSpaces();
                   co_return link;
                 }));
  surface.define("revokeSpaceInvite", onSpaces(source, thenSpaces([](ApiClient& api, const Json& args) {
                   return api.revokeSpaceInvite(argText(args, "spaceId"));
                 })));
  surface.define("previewSpaceInvite", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   // The pasted text goes through the same code extraction as joinSpace, so both
                   // fail alike on a codeless invite.
                   const Answer answer = co_await spaces->api().previewSpaceInvite(pastedCode(args));
                   co_return invitePreview(answered(answer));
                 }));
  surface.define("guestInvites", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   const Answer answer = co_await spaces->api().guestInvites(argText(args, "spaceId"));
                   co_return guestInvites(answered(answer), spaces->origin());
                 }));
  // Answers the new guest invite's link; unlike spaceInvite it fetches nothing afterwards.
  surface.define("createGuestInvite", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   const Answer answer =
                       co_await spaces->api().createGuestInvite(argText(args, "spaceId"), args.at("channelIds"));
                   co_return linkOf(*spaces, answer);
                 }));
  surface.define("revokeGuestInvite", onSpaces(source, thenSpaces([](ApiClient& api, const Json& args) {
                   return api.revokeGuestInvite(argText(args, "spaceId"), argText(args, "code"));
                 })));
  surface.define("addGuests", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   // Refreshes the spaces after the service call, then turns the answer into
                   // counts: {"added":["a","b"],"skipped":1} becomes {"added":2,"skipped":1}.
                   const Answer answer = co_await spaces->api().addGuests(argText(args, "spaceId"), args.at("userIds"),
                                                                          args.at("channelIds"));
                   co_await spaces->refreshSpaces();
                   co_return guestsAdded(answered(answer));
                 }));
}

void defineChannelOperations(Surface& surface, const SpacesSource& source) {
  surface.define("channels", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   // Asks the service directly for the answer, while allChannels below goes
                   // through Spaces, which already hands back JSON rather than an Answer.
                   const Answer answer = co_await spaces->api().channels(argText(args, "spaceId"));
                   co_return channelEntries(answered(answer), spaces->origin());
                 }));
  surface.define("allChannels", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   const Json answer = co_await spaces->allChannels(argText(args, "spaceId"));
                   co_return channelEntries(answer, spaces->origin());
                 }));
  surface.define("createChannel", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   // `private`, `announcement` and `everyone` are required booleans; a missing
                   // topic becomes empty. The name is passed as given, and in the test the title
                   // shown is the service's answer.
                   NewChannel channel{.name = argText(args, "name"),
                                      .topic = argOptionalText(args, "topic").value_or(""),
                                      .isPrivate = args.at("private").get<bool>(),
                                      .announcement = args.at("announcement").get<bool>(),
                                      .everyone = args.at("everyone").get<bool>()};
                   Task<std::string> making = spaces->createChannel(argText(args, "spaceId"), std::move(channel));
                   // Answers the new channel's id, as in the test's "c7".
                   co_return co_await making;
                 }));
  surface.define("joinChannel", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   return spaces.joinChannel(argText(args, "spaceId"), argText(args, "channelId"));
                 })));
  surface.define("leaveChannel", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   return spaces.leaveChannel(argText(args, "spaceId"), argText(args, "channelId"));
                 })));
  surface.define("updateChannel", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   // Only the conversion of names happens here; the update and the channel refetch
                   // the test expects both come from Spaces.
                   return spaces.updateChannel(argText(args, "spaceId"), argText(args, "channelId"),
                                               channelChanges(args.at("changes")));
                 })));
  surface.define("deleteChannel", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   return spaces.deleteChannel(argText(args, "spaceId"), argText(args, "channelId"));
                 })));
  surface.define("addToChannel", onSpaces(source, thenChannel([](ApiClient& api, const Json& args) {
                   // The user ids pass through unchanged; the schema has already checked each is a
                   // valid id.
                   return api.addToChannel(argText(args, "spaceId"), argText(args, "channelId"), args.at("userIds"));
                 })));
  surface.define("removeFromChannel", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   return spaces.removeFromChannel(argText(args, "spaceId"), argText(args, "channelId"),
                                                   argText(args, "userId"));
                 })));
}

void defineShareOperations(Surface& surface, const SpacesSource& source) {
  surface.define("shareChannel", onSpaces(source, thenChannel([](ApiClient& api, const Json& args) {
                   return api.shareChannel(argText(args, "spaceId"), argText(args, "channelId"));
                 })));
  surface.define("revokeShare", onSpaces(source, thenChannel([](ApiClient& api, const Json& args) {
                   return api.revokeShare(argText(args, "spaceId"), argText(args, "channelId"));
                 })));
  surface.define("previewShare", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   // Takes the code as given, without the invite extraction that joinSpace uses.
                   const Answer answer = co_await spaces->api().previewShare(argText(args, "code"));
                   co_return sharePreview(answered(answer));
                 }));
  surface.define("acceptShare", onSpaces(source, [](std::shared_ptr<Spaces> spaces, Json args) -> Task<Json> {
                   // Accepts the share into the space named by `spaceId` and answers the text
                   // Spaces returns.
                   Task<std::string> accepting = spaces->acceptShare(argText(args, "code"), argText(args, "spaceId"));
                   co_return co_await accepting;
                 }));
  surface.define("stopSharing", onSpaces(source, answeringNothing([](Spaces& spaces, const Json& args) {
                   return spaces.stopSharing(argText(args, "spaceId"), argText(args, "channelId"),
                                             argText(args, "otherSpaceId"));
                 })));
}

// Every lambda and the slice hold the layout by shared_ptr, so it lives as long as any of them is
// kept by the surface.
void defineLayout(Surface& surface, const SpacesSource& source, std::shared_ptr<SpaceLayout> layout) {
  surface.define("rememberChannel", [source, layout](Json args) -> Task<Json> {
    // The arrangement is stored per user id; the test finds the remembered channel under a
    // preference key ending in the user's id, as a JSON map of space to chat.
    layout->rememberChannel(myIdIn(source.messenger), argText(args, "spaceId"), argText(args, "chatId"));
    co_return nullptr;
  });
  surface.define("setSpaceOrder", [source, layout](Json args) -> Task<Json> {
    // The ids come as a list in the order the page wants the spaces shown.
    layout->setOrder(myIdIn(source.messenger), argTexts(args, "spaceIds"));
    co_return nullptr;
  });
  surface.define("setSpaceFolded", [source, layout](Json args) -> Task<Json> {
    // Entries name folded sections, such as the test's `s1:Channels`, and come back unchanged in
    // the slice's `folded`.
    layout->setFolded(myIdIn(source.messenger), argTexts(args, "entries"));
    co_return nullptr;
  });
  // Pure text work: answered signed in or not.
  surface.define("channelNamePreview", [](Json args) -> Task<Json> { co_return channelNamePreview(argText(args, "name")); });
  surface.define("channelSpace", [source](Json args) -> Task<Json> {
    // Reads the state directly, so it needs a signed-in messenger but no Spaces; an unknown chat
    // answers null.
    co_return channelSpaceOf(*signedIn(source.messenger)->getState(), argText(args, "chatId"));
  });
  SurfaceSlice fromState = messengerSlice(
      source.messenger,
      [source, layout](const ClientState* state, const Json&) -> Json {
        const std::shared_ptr<Spaces> spaces = source.current();
        // Either missing piece gives the empty value the signed-out test sees, so the page never
        // reads half a state.
        if (!state || !spaces) return Json{{"spaces", Json::array()}, {"folded", Json::array()}};
        const std::string userId = textField(state->me, "id");
        // The arrangement is read fresh on each computation, so the value always shows the latest
        // stored order, folds and last channels.
        const LayoutValues values{layout->order(userId), layout->folded(userId), layout->lastChannels(userId)};
        // The current time goes in, so muting depends on it: in the tests a channel muted until a
        // later time adds nothing to its space's announcement.
        return spacesValue(*state, values, isoTime(wallClockMs()), spaces->origin());
      },
      [](const ClientState& a, const ClientState& b, const Json&) { return spacesDiffer(a, b); });
  // The slice follows the device's arrangement as well as the state.
  surface.defineSlice("spaces", SurfaceSlice{
                                    .value = fromState.value,
                                    .watch =
                                        [watchState = fromState.watch, layout](const Json& key, std::function<void()> changed) {
                                          // Both subscriptions feed the same callback, so a layout
                                          // change alone emits a new value; the test sees one
                                          // emission after rememberChannel.
                                          const std::function<void()> stopState = watchState(key, changed);
                                          const std::function<void()> stopLayout = layout->subscribe(changed);
                                          // The returned stopper ends both subscriptions, so
                                          // stopping the watch leaves nothing subscribed to either
                                          // source.
                                          return std::function<void()>([stopState, stopLayout] {
                                            stopState();
                                            stopLayout();
                                          });
                                        },
                                });
}

}  // namespace

void defineSpacesSurface(Surface& surface, SpacesSource source) {
  defineSpaceOperations(surface, source);
  defineMemberOperations(surface, source);
  defineChannelOperations(surface, source);
  defineShareOperations(surface, source);
  // One SpaceLayout serves the whole surface; `source.preferences` must be set, since it is
  // dereferenced here.
  defineLayout(surface, source, std::make_shared<SpaceLayout>(*source.preferences));
}

}  // namespace velna::core
