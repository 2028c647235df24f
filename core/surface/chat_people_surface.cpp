/*
 * Registers the chat-people operations on a Surface, each wrapped by onMessenger so it runs
 * against the MessengerClient that the source gives. Arguments are read with argText and argTexts
 * and passed straight to the client. Answers are either null, through answeringNull, or the JSON
 * the client's task yields. People go through person, so knownPeople and findPeople return the
 * same fields: id, name and avatarUrl.
 */
#include "core/surface/chat_people_surface.h"


#include <algorithm>
#include <map>
#include <vector>

#include "core/chats/messenger_client.h"
#include "core/chats/records.h"
#include "core/json/json_fields.h"
#include "core/surface/surface_args.h"

namespace velna::core {
namespace {

// An empty or missing display name shows as "Someone", and avatarUrl is null unless the record
// holds a string there.
Json person(const Json& user) {
  const std::string name = textField(user, "display_name");
  return Json{{"id", textField(user, "id")},
              {"name", name.empty() ? std::string("Someone") : name},
              {"avatarUrl", user.contains("avatar_url") && user["avatar_url"].is_string() ? user["avatar_url"] : Json(nullptr)}};
}

void defineThreads(Surface& surface, const MessengerSource& source) {
  surface.define("openThread", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   return client.openThread(argText(args, "chatId"), argText(args, "rootId"));
                 })));
}

}  // namespace

Json knownPeople(const ClientState& state) {
  const std::string me = textField(state.me, "id");
  std::map<std::string, Json> byId;
  for (const auto& [id, record] : state.chats) {
    for (const Json& member : listField(record.json(), "members")) {
      const std::string userId = memberId(member);
      if (userId.empty() || userId == me || byId.contains(userId)) continue;
      // The first record met for a user is kept and later chats listing the same person are
      // skipped. The user's own id and members whose id comes out empty are skipped too.
      byId.emplace(userId, person(member["user"]));
    }
  }
  std::vector<Json> people;
  for (auto& [id, shown] : byId) people.push_back(std::move(shown));
  // byId is ordered by id and the sort is stable, so people with the same name stay in id order:
  // two named "Sam" with ids u2 and u1 come out u1, then u2.
  std::stable_sort(people.begin(), people.end(), [](const Json& a, const Json& b) {
    return a["name"].get<std::string>() < b["name"].get<std::string>();
  });
  return Json(std::move(people));
}

namespace {

void defineStarting(Surface& surface, const MessengerSource& source) {
  // The answer is computed from the state getState returns, with no request to the service.
  surface.define("knownPeople", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json) -> Task<Json> {
                   co_return knownPeople(*client->getState());
                 }));
  surface.define("createDirect", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   Task<std::string> creating = client->createDirect(argText(args, "userId"));
                   co_return co_await creating;
                 }));
  surface.define("createGroup", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   Task<std::string> creating = client->createGroup(argText(args, "title"), argTexts(args, "userIds"));
                   co_return co_await creating;
                 }));
  surface.define("findPeople", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   Task<std::vector<Json>> finding = client->findPeople(argText(args, "email"));
                   const std::vector<Json> found = co_await finding;
                   Json people = Json::array();
                   // Each found user gets the same shape as a knownPeople entry.
                   for (const Json& user : found) people.push_back(person(user));
                   co_return people;
                 }));
}

void defineMembers(Surface& surface, const MessengerSource& source) {
  surface.define("addMembers", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   Task<AddedMembers> adding = client->addMembers(argText(args, "chatId"), argTexts(args, "userIds"));
                   const AddedMembers added = co_await adding;
                   // The page gets the result's skipped and notice fields as they are.
                   co_return Json{{"skipped", added.skipped}, {"notice", added.notice}};
                 }));
  surface.define("removeMember", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   return client.removeMember(argText(args, "chatId"), argText(args, "userId"));
                 })));
  surface.define("leaveChat", onMessenger(source, answeringNull<MessengerClient>([](MessengerClient& client, const Json& args) {
                   return client.leaveChat(argText(args, "chatId"));
                 })));
  surface.define("createInvite", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   Task<std::string> creating = client->createInvite(argText(args, "chatId"));
                   co_return co_await creating;
                 }));
  surface.define("previewInvite", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   Task<Json> previewing = client->previewInvite(argText(args, "code"));
                   co_return co_await previewing;
                 }));
  surface.define("joinInvite", onMessenger(source, [](std::shared_ptr<MessengerClient> client, Json args) -> Task<Json> {
                   Task<std::string> joining = client->joinInvite(argText(args, "code"));
                   co_return co_await joining;
                 }));
}

}  // namespace

// The three groups define eleven names between them, none repeated.
void defineChatPeopleSurface(Surface& surface, MessengerSource source) {
  defineThreads(surface, source);
  defineStarting(surface, source);
  defineMembers(surface, source);
}

}  // namespace velna::core
