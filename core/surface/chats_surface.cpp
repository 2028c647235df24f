/*
 * Registers the chat operations and slices on a Surface, routing each through a MessengerSource so
 * that calls and watches reach whichever MessengerClient is current when they run. The reading and
 * sending operations unpack the page's arguments and forward them to the client. Drafts are loaded
 * from and saved to the client's store. checkSize is defined without the messenger wrapper, and
 * parseBody reaches the source only to pick its cache, so both answer while signed out. The
 * chatList, view, thread and shell slices compute a value from the client's state, or from a null
 * state, and each is paired with a check of whether two states differ for it. A single UserBodies
 * is shared by parseBody and the view and thread slices; it holds the parsed-text cache and
 * empties it when the current client changes.
 */
#include "core/surface/chats_surface.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/chats/chats_clock.h"
#include "core/content/dialect_cache.h"
#include "core/content/size_rule.h"
#include "core/json/wall_clock.h"
#include "core/surface/chat_people_surface.h"
#include "core/surface/chats_slices.h"
#include "core/surface/composer_drafts.h"
#include "core/surface/messenger_slice.h"
#include "core/surface/shell_counts.h"
#include "core/surface/surface_args.h"

namespace velna::core {

namespace {

// The page counts mentions as a number; anything that is not a sensible
// count reads as none or as very many.
std::size_t mentionCount(const Json& value) {
  // The value is read as a double so that fractional, negative or huge counts can be judged before
  // any cast to size_t.
  const double count = value.get<double>();
  // NaN, the infinities, zero and negatives all count as none. The signed-out test's -3 becomes 0,
  // and so does 0.5.
  if (!std::isfinite(count) || count < 1) return 0;
  // The cap keeps the cast below within size_t's range: 5e12 reads as 1'000'000'000.
  if (count > 1e9) return 1'000'000'000;
  // The cast truncates, so 2.9 counts as 2.
  return static_cast<std::size_t>(count);
}

// Defines the four operations that open, page, close and mark a chat. Each one is bound through
// onMessenger, so it runs against the client that is current at call time.
void defineReading(Surface& surface, const MessengerSource& source) {
  // answeringNull wraps a client call whose own result the page does not need; the signed-in test
  // expects openChat to answer null.
  surface.define("openChat", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   return client.openChat(argText(args, "chatId"));
                 })));
  surface.define("loadOlder", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   // A rootId makes the call page a thread's older replies. Without one, the
                   // chat's own history pages.
                   const std::optional<std::string> root = argOptionalText(args, "rootId");
                   return root ? client.loadOlderThread(argText(args, "chatId"), *root) : client.loadOlder(argText(args, "chatId"));
                 })));
  // Leaving a chat ends the user's typing there.
  surface.define("closeChat", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   // The typing call's result is not awaited, so closeChat answers null straight
                   // away.
                   client->typing(argText(args, "chatId"), false);
                   co_return nullptr;
                 }));
  surface.define("markRead", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   return client.markRead(argText(args, "chatId"));
                 })));
}

// Defines the operations that change messages: send, retry, discardUnsent, react, edit and
// deleteMessage.
void defineSending(Surface& surface, const MessengerSource& source) {
  surface.define("send", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   // An absent clientId or threadRoot becomes an empty string, and absent mentions
                   // go through argTexts.
                   SendOptions options{.clientId = argOptionalText(args, "clientId").value_or(""),
                                       .threadRoot = argOptionalText(args, "threadRoot").value_or(""),
                                       .mentions = argTexts(args, "mentions")};
                   // The content is passed on as the page gave it. `at` requires the key to be
                   // present.
                   Task<SendOutcome> sending = client->send(argText(args, "chatId"), args.at("content"), std::move(options));
                   const SendOutcome outcome = co_await sending;
                   // The SendOutcome is answered by its name; the signed-in test expects "sent".
                   co_return std::string(outcomeName(outcome));
                 }));
  surface.define("retry", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   // retry and discardUnsent name the message by its clientId, the id an unsent
                   // row carries before it has a seq. threadRoot is empty for a message outside a
                   // thread.
                   return client.retry(argText(args, "chatId"), argText(args, "clientId"),
                                       argOptionalText(args, "threadRoot").value_or(""));
                 })));
  surface.define("discardUnsent", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   return client.discardUnsent(argText(args, "chatId"), argText(args, "clientId"),
                                               argOptionalText(args, "threadRoot").value_or(""));
                 })));
  surface.define("react", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   // A required boolean picks whether the reaction key is removed or added.
                   return client.react(argText(args, "chatId"), argText(args, "messageId"), argText(args, "key"),
                                       args.at("remove").get<bool>() ? Reaction::Remove : Reaction::Add);
                 })));
  surface.define("edit", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   // format stays optional here. parseBody, by contrast, reduces it to whether it
                   // is present.
                   return client.edit(argText(args, "chatId"), argText(args, "messageId"), argText(args, "body"),
                                      argOptionalText(args, "format"), argTexts(args, "mentions"));
                 })));
  surface.define("deleteMessage", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   return client.deleteMessage(argText(args, "chatId"), argText(args, "messageId"));
                 })));
}

// Builds the id and name pairs that parseBody resolves mentions against. Absent or non-array
// mentions give an empty list, and each entry must carry both an id and a name.
std::vector<MentionName> mentionArgs(const Json& args) {
  std::vector<MentionName> names;
  if (const auto it = args.find("mentions"); it != args.end() && it->is_array()) {
    for (const Json& mention : *it) names.push_back({mention.at("id").get<std::string>(), mention.at("name").get<std::string>()});
  }
  return names;
}

// Parsed message texts belong to the user they were read for: when another
// user (or nobody) is signed in, the cache starts empty, so one user's texts
// are not kept in memory for the next.
class UserBodies {
 public:
  // Example: after of(A), a call to of(nullptr) finds owned_ set and A still held, so it clears
  // the cache and leaves owned_ false. A later of(B) then finds owned_ false and keeps the cache,
  // which is already empty.
  DialectCache& of(const std::shared_ptr<MessengerClient>& client) {
    // The cache is cleared only when an earlier client was recorded and has since been freed or
    // differs from this one. expired covers a client that was dropped after sign-out.
    if (owned_ && (owner_.expired() || owner_.lock() != client)) cache_.clear();
    owner_ = client;
    // After a null client, owned_ stays false, so the next client does not clear the cache a
    // second time.
    owned_ = client != nullptr;
    return cache_;
  }

 private:
  // The owner is held weakly so that the cache never keeps a signed-out client alive.
  std::weak_ptr<MessengerClient> owner_;
  // This flag tells an owner that was never set, or was last null, apart from one whose weak_ptr
  // has expired.
  bool owned_ = false;
  DialectCache cache_;
};

// Defines the composer's operations: draft storage, the size check and body parsing.
void defineComposer(Surface& surface, const MessengerSource& source, const std::shared_ptr<UserBodies>& bodies) {
  surface.define("getDraft", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   // Drafts live in the client's store, so they follow the signed-in user.
                   Task<Json> loading = loadDraft(client->store(), argText(args, "chatId"));
                   co_return co_await loading;
                 }));
  surface.define("setDraft", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   // The draft is stamped with the wall clock in milliseconds; draftRecord keeps
                   // that time as updatedAt.
                   Task<void> saving = saveDraft(client->store(), argText(args, "chatId"), args.at("value"), wallClockMs());
                   co_await saving;
                   co_return nullptr;
                 }));
  // Pure arithmetic on the body: answered signed in or not.
  surface.define("checkSize", [](Json args) -> Task<Json> {
    // mentions must be present. mentionCount clamps any value it holds.
    const SizeCheck check = checkSize(argText(args, "body"), mentionCount(args.at("mentions")));
    co_return Json{{"ratio", check.ratio}, {"tooLong", check.tooLong}, {"nearLimit", check.nearLimit}, {"message", check.message}};
  });
  // What a draft or an edited message reads as in the editor; the page
  // does not parse bodies itself.
  surface.define("parseBody", [source, bodies](Json args) -> Task<Json> {
    const std::vector<MentionName> mentions = mentionArgs(args);
    // Any format value at all selects Markdown, and its absence selects plain text. In the
    // signed-out test, a body with no format parses as plain.
    const TextFormat format = argOptionalText(args, "format") ? TextFormat::Markdown : TextFormat::Plain;
    // source.current() is null while signed out. of(nullptr) still returns the cache, so parseBody
    // answers then too.
    co_return bodies->of(source.current()).parsed(argText(args, "body"), format, mentions)->json;
  });
}

}  // namespace

// Defines all of the chats' operations and slices on the given surface, including the people
// operations from defineChatPeopleSurface.
void defineChatsSurface(Surface& surface, MessengerSource source) {
  defineReading(surface, source);
  defineSending(surface, source);
  // One cache of parsed bodies for the views and the composer, so that a
  // republished view parses only what changed.
  auto bodies = std::make_shared<UserBodies>();
  // The composer and both message slices capture the same shared UserBodies.
  defineComposer(surface, source, bodies);
  defineChatPeopleSurface(surface, source);
  surface.defineSlice("chatList",
                      messengerSlice(
                          source,
                          [](const ClientState* state, const Json&) {
                            // The clock is read on every computation, so a mute's end shows in the
                            // rows only when they are computed again. A null state gives an empty
                            // list.
                            return state ? chatListRows(*state, isoTime(wallClockMs())) : Json::array();
                          },
                          [](const ClientState& a, const ClientState& b, const Json&) { return chatListDiffers(a, b); }));
  surface.defineSlice("view", messengerSlice(
                                  source,
                                  [source, bodies](const ClientState* state, const Json& key) {
                                    // of() runs even when the state is null, so a sign-out empties
                                    // the cache on the next computation.
                                    DialectCache& parsed = bodies->of(source.current());
                                    // The watch key is the chat id the watcher passed.
                                    return state ? chatViewValue(*state, key.get<std::string>(), parsed) : Json(nullptr);
                                  },
                                  [](const ClientState& a, const ClientState& b, const Json& key) {
                                    return chatViewDiffers(a, b, key.get<std::string>());
                                  }));
  surface.defineSlice("thread", messengerSlice(
                                    source,
                                    [source, bodies](const ClientState* state, const Json& key) {
                                      DialectCache& parsed = bodies->of(source.current());
                                      // The watch key here is the thread root's message id.
                                      return state ? threadViewValue(*state, key.get<std::string>(), parsed) : Json(nullptr);
                                    },
                                    [](const ClientState& a, const ClientState& b, const Json& key) {
                                      return threadViewDiffers(a, b, key.get<std::string>());
                                    }));
  // The frame's counts follow the same client as the chat list.
  surface.defineSlice("shell", messengerSlice(
                                   source,
                                   [](const ClientState* state, const Json&) {
                                     // shellCounts takes the possibly null state itself. Signed
                                     // out, the test expects an unreadTotal of 0.
                                     return shellCounts(state, isoTime(wallClockMs()));
                                   },
                                   [](const ClientState& a, const ClientState& b, const Json&) {
                                     // Like the counts themselves, the differs check is given the
                                     // current time.
                                     return shellCountsDiffer(a, b, isoTime(wallClockMs()));
                                   }));
}

}  // namespace velna::core
