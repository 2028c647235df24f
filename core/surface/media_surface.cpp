/*
 * Registers the attachment operations and the `saves` and `mediaProgress` slices on a Surface.
 * Each operation looks up the signed-in user's MediaClient from the MediaSource at the moment it
 * runs. An operation reads its arguments from the page's JSON, awaits the matching client call,
 * and answers JSON: a prepared attachment's view, the sent ids, a playable handle, or null. Both
 * slices are built on clientSlice from the same source's current and changes.
 */
#include "core/surface/media_surface.h"

#include "core/surface/chats_surface.h"
#include "core/surface/client_slice.h"

namespace velna::core {

namespace {

using MediaWork = std::function<Task<Json>(std::shared_ptr<MediaClient>, Json)>;

// The client is looked up on each call, not when the surface is defined, so operations follow
// sign-ins and sign-outs. A missing client throws kSignedOutText before work starts.
SurfaceOperation onMedia(MediaSource source, MediaWork work) {
  return [source = std::move(source), work = std::move(work)](Json args) -> Task<Json> {
    std::shared_ptr<MediaClient> client = source.current();
    if (!client) throw std::runtime_error(std::string(kSignedOutText));
    // The shared pointer is moved into the work's coroutine, which holds it as a parameter. This
    // keeps the client alive until the work ends, even if the user signs out meanwhile.
    Task<Json> running = work(std::move(client), std::move(args));
    co_return co_await running;
  };
}

// A required string argument. With the JSON library's at and get, a missing field or a non-string
// value throws, and the operation fails.
std::string text(const Json& args, const char* name) { return args.at(name).get<std::string>(); }

// Unlike text, a field that is missing, null or not a string is just absent, not an error.
std::optional<std::string> optionalText(const Json& args, const char* name) {
  const auto found = args.find(name);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Turns an empty optional into JSON null, so the page always receives every field.
Json orNull(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }
Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Json savesJson(const std::vector<SaveView>& saves) {
  Json list = Json::array();
  for (const SaveView& save : saves) {
    // Any status other than Saving or Saved reads as "failed".
    const char* state = save.status == SaveStatus::Saving ? "saving" : save.status == SaveStatus::Saved ? "saved" : "failed";
    list.push_back(Json{{"id", save.id},
                        {"name", save.name},
                        {"state", state},
                        {"progress", save.progress},
                        {"error", orNull(save.error)}});
  }
  return list;
}

// Follows the current media client through sign-ins and sign-outs.
SurfaceSlice mediaSlice(const MediaSource& source, std::function<Json(MediaClient*, const Json& key)> value) {
  return clientSlice<MediaClient>(source.current, source.changes, std::move(value));
}

}  // namespace

// Optional metadata become null rather than being left out. A missing name becomes the empty
// string.
Json preparedJson(const PreparedView& prepared) {
  const MediaDescriptor& meta = prepared.meta;
  Json doc = nullptr;
  if (meta.doc) {
    // Indexed by the document kind's enum value, so this order must match the enum's order.
    const char* kinds[] = {"pdf", "docx", "pptx"};
    doc = Json{{"kind", kinds[static_cast<int>(meta.doc->kind)]},
               {"pages", meta.doc->pages ? Json(*meta.doc->pages) : Json(nullptr)},
               {"title", orNull(meta.doc->title)}};
  }
  return Json{{"id", prepared.id},
              {"kind", mediaKindName(prepared.kind)},
              {"name", meta.name.value_or("")},
              {"mime", meta.mime},
              {"size", prepared.size},
              {"width", orNull(meta.width)},
              {"height", orNull(meta.height)},
              {"duration", orNull(meta.duration)},
              {"thumbnail", orNull(meta.thumbnail)},
              {"placeholder", orNull(meta.placeholder)},
              {"waveform", meta.waveform ? Json(*meta.waveform) : Json(nullptr)},
              {"doc", std::move(doc)}};
}

void defineMediaSurface(Surface& surface, MediaSource source) {
  surface.define("prepareAttachment", onMedia(source, [](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                   // All five fields are required. A missing flag throws before prepare is called.
                   PrepareOptions options{text(args, "name"), text(args, "mime"), args.at("asFile").get<bool>(),
                                          args.at("smaller").get<bool>(), args.at("voice").get<bool>()};
                   Task<PreparedView> preparing = client->prepare(text(args, "spoolId"), std::move(options));
                   co_return preparedJson(co_await preparing);
                 }));
  surface.define("discardAttachment", onMedia(source, [](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                   Task<void> discarding = client->discard(text(args, "id"));
                   co_await discarding;
                   co_return nullptr;
                 }));
  surface.define("sendAttachments", onMedia(source, [](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                   std::vector<AttachmentToSend> items;
                   // Each item needs an id; its caption may be absent.
                   for (const Json& item : args.at("items")) items.push_back({text(item, "id"), optionalText(item, "caption")});
                   Task<std::vector<std::string>> sending = client->send(
                       text(args, "chatId"), optionalText(args, "threadRoot").value_or(""), optionalText(args, "replyTo"),
                       std::move(items));
                   // Answers the list of strings the client's send returns, as a JSON array.
                   co_return Json(co_await sending);
                 }));
  // Defines an operation that calls a MediaClient member taking only the "id" argument, then
  // answers null once that call completes.
  const auto byId = [&](const char* op, Task<void> (MediaClient::*call)(std::string)) {
    surface.define(op, onMedia(source, [call](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                     Task<void> running = ((*client).*call)(text(args, "id"));
                     co_await running;
                     co_return nullptr;
                   }));
  };
  byId("cancelUpload", &MediaClient::cancelUpload);
  byId("retryUpload", &MediaClient::retryUpload);
  byId("sendSmaller", &MediaClient::sendSmaller);
  surface.define("setSpacePhoto", onMedia(source, [](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                   Task<void> setting = client->setSpacePhoto(text(args, "spaceId"), text(args, "preparedId"));
                   co_await setting;
                   co_return nullptr;
                 }));
  surface.define("removeSpacePhoto", onMedia(source, [](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                   Task<void> removing = client->removeSpacePhoto(text(args, "spaceId"));
                   co_await removing;
                   co_return nullptr;
                 }));
  surface.define("openMedia", onMedia(source, [](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                   Task<PlayableMedia> opening = client->open(text(args, "chatId"), text(args, "messageId"));
                   const PlayableMedia playable = co_await opening;
                   co_return Json{{"handle", playable.handle},
                                  {"url", playable.url},
                                  {"mode", playable.stream ? "stream" : "blob"}};
                 }));
  surface.define("releaseMedia", onMedia(source, [](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                   Task<void> releasing = client->release(text(args, "handle"));
                   co_await releasing;
                   co_return nullptr;
                 }));
  surface.define("saveMedia", onMedia(source, [](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                   Task<void> saving = client->save(text(args, "chatId"), text(args, "messageId"));
                   co_await saving;
                   co_return nullptr;
                 }));
  surface.define("cancelSave", onMedia(source, [](std::shared_ptr<MediaClient> client, Json args) -> Task<Json> {
                   // cancelSave is a plain call and is not awaited, so the operation answers at
                   // once.
                   client->cancelSave(text(args, "id"));
                   co_return nullptr;
                 }));
  surface.defineSlice("saves", mediaSlice(source, [](MediaClient* client, const Json&) {
                        // With no client the list is empty, not null.
                        return client ? savesJson(client->saves()) : Json::array();
                      }));
  surface.defineSlice("mediaProgress", mediaSlice(source, [](MediaClient* client, const Json& key) {
                        // The key names one item's id. A non-string key, no client, or an id that
                        // progressOf has no value for all read as null.
                        return client && key.is_string() ? orNull(client->progressOf(key.get<std::string>())) : Json(nullptr);
                      }));
}

}  // namespace velna::core
