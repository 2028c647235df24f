// Validated message content: what a message says once the validator has
// accepted it. Every field here has passed its bound; optional fields that
// were absent or malformed are empty. `toJson` writes the wire form back
// (only known fields, defaults filled in), which is also what the interface
// receives.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velna::core {

enum class TextFormat { Plain, Markdown };  // wire: absent or "md"
enum class MediaKind { Photo, Video, File, Voice };
enum class DocKind { Pdf, Docx, Pptx };
enum class WorkflowKind { Welcome, Recurring };
enum class CallMedia { Voice, Video };
enum class CallEvent { Started, Ended, Missed };

struct DocSummary {
  DocKind kind = DocKind::Pdf;
  std::optional<std::int64_t> pages;
  std::optional<std::string> title;
};

struct MediaDescriptor {
  std::string key;
  std::string fileKey;
  std::string iv;
  std::string sha256;
  std::string mime = "application/octet-stream";
  double size = 0;
  std::optional<std::string> name;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> duration;
  std::optional<std::vector<double>> waveform;
  std::optional<std::string> thumbnail;    // inline image
  std::optional<std::string> placeholder;  // inline image
  bool note = false;
  std::optional<std::int64_t> version;
  std::optional<std::int64_t> chunkSize;
  std::optional<DocSummary> doc;
};

struct Album {
  std::string id;
  int index = 0;
  int count = 0;
};

struct LinkPreview {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> siteName;
  std::optional<std::string> image;  // inline image
  std::optional<std::int64_t> imageWidth;
  std::optional<std::int64_t> imageHeight;
  bool video = false;  // wire: `kind` "video"
};

struct Workflow {
  std::string id;
  std::string name;
  WorkflowKind kind = WorkflowKind::Welcome;
};

struct OstruneSource {
  std::string chat;
  std::string name;
};

struct OstruneReference {
  std::string chatId;
  std::optional<std::string> label;
  std::optional<OstruneSource> source;
};

struct TextContent {
  std::string body;
  TextFormat format = TextFormat::Plain;
  std::optional<std::string> replyTo;
  std::optional<std::vector<std::string>> mentions;
  std::optional<OstruneReference> ostrune;
  std::optional<Workflow> workflow;
  std::optional<bool> forwarded;
  std::optional<LinkPreview> preview;
};

struct Artifact {
  std::string name;
  std::string url;
  std::optional<double> size;
  std::optional<std::string> contentType;
};

struct OstruneContent {
  std::string body;
  std::string chatId;
  std::optional<nlohmann::json> references;  // any list, kept as it came
  std::optional<std::vector<Artifact>> artifacts;
  std::optional<std::vector<std::string>> tools;
};

struct OstruneTitleContent {
  std::string conversation;
  std::string title;
};

// The only notice there is: someone asked the assistant about the chat.
struct NoticeContent {};

struct MediaContent {
  MediaDescriptor media;
  MediaKind kind = MediaKind::File;
  std::optional<std::string> caption;
  std::optional<std::string> replyTo;
  std::optional<bool> forwarded;
  std::optional<Album> album;  // photo and video only
  std::optional<std::vector<std::string>> mentions;
  std::optional<std::string> transcript;  // voice only
};

struct ImportedMessage {
  std::string id;
  std::string originalTime;
  std::optional<std::string> originalSender;  // null on the wire when unknown
  std::optional<std::string> senderId;
  std::optional<std::string> body;
  std::optional<MediaDescriptor> media;
  std::optional<MediaKind> mediaKind;  // only with media
  std::optional<std::string> omitted;
  std::optional<bool> deleted;
  std::optional<bool> edited;
  std::optional<bool> system;
};

struct ImportedContent {  // source is always "whatsapp"
  std::string importId;
  std::vector<ImportedMessage> messages;
};

struct LocationContent {
  double lat = 0;
  double lng = 0;
  std::optional<std::string> title;
  std::optional<std::string> liveUntil;
};

struct ContactContent {
  std::string userId;
  std::string name;
};

struct PollContent {
  std::string question;
  std::vector<std::string> options;
  std::optional<bool> multiple;
};

struct VoteContent {
  std::string pollId;
  std::vector<std::int64_t> options;
};

struct ReactionContent {
  std::string key;
  std::optional<bool> remove;
};

struct EditContent {
  std::string body;
  TextFormat format = TextFormat::Plain;
  std::optional<std::vector<std::string>> mentions;
};

struct CallContent {
  std::string callId;
  CallMedia media = CallMedia::Voice;
  CallEvent event = CallEvent::Started;
  std::optional<double> duration;
  std::optional<std::string> key;
};

using Content = std::variant<TextContent, OstruneContent, OstruneTitleContent, NoticeContent, MediaContent,
                             ImportedContent, LocationContent, ContactContent, PollContent, VoteContent,
                             ReactionContent, EditContent, CallContent>;

// The wire `type` of a content.
std::string_view contentType(const Content& content);

std::string_view mediaKindName(MediaKind kind);
std::optional<MediaKind> parseMediaKind(std::string_view name);

nlohmann::json toJson(const Content& content);
nlohmann::json toJson(const MediaDescriptor& media);
nlohmann::json toJson(const LinkPreview& preview);
nlohmann::json toJson(const Album& album);
nlohmann::json toJson(const ImportedMessage& message);

}  // namespace velna::core
