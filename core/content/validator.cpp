/*
 * Turns incoming JSON message content into typed Content values and drops whatever does not fit.
 * readContent limits the raw text's size and nesting before parsing, then validateContent reads
 * the "type" text and passes the object to one reader per type. Each reader requires a few fields
 * and returns nothing when any of them is missing or wrong. Optional fields are read through small
 * helpers that give nothing for a missing or mistyped value, so a bad optional field never rejects
 * the whole message. Shared parts such as media descriptors, link previews, albums and imported
 * messages have their own public validators, which several readers reuse.
 */
#include "core/content/validator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/content/text_units.h"
#include "core/json/json_depth.h"
#include "core/json/json_fields.h"

namespace velna::core {

namespace {

using nlohmann::json;

// Doubles hold every integer exactly up to this value, so whole numbers beyond it are refused.
constexpr double kLargestWhole = 9007199254740992.0;  // 2^53: larger numbers are not exact

// Returns a pointer into object, which is valid only while object lives unchanged; it is null for
// a non-object or a missing key.
const json* field(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Like findText, except that an empty text counts as missing.
std::optional<std::string> nonEmptyText(const json& object, const char* name) {
  auto value = findText(object, name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Gives nothing unless the value is a real JSON boolean, so "true" as text or 1 is ignored.
std::optional<bool> flag(const json& object, const char* name) {
  const json* value = field(object, name);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Any JSON number is read as a double; values that are not finite are refused.
std::optional<double> finiteNumber(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<double> number(const json& object, const char* name) {
  const json* value = field(object, name);
  return value == nullptr ? std::nullopt : finiteNumber(*value);
}

// Zero is allowed; a negative number is treated as missing.
std::optional<double> numberAtLeastZero(const json& object, const char* name) {
  auto value = number(object, name);
  if (value && *value < 0) return std::nullopt;
  return value;
}

// Accepts only integral values within 2^53 and within [min, max]: 3.5 fails the trunc test, and
// 1e20 fails the magnitude test before the cast could overflow.
std::optional<std::int64_t> whole(const json& value, std::int64_t min, std::int64_t max) {
  const auto number = finiteNumber(value);
  if (!number || std::trunc(*number) != *number || std::fabs(*number) > kLargestWhole) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(*number);
  if (whole < min || whole > max) return std::nullopt;
  return whole;
}

std::optional<std::int64_t> wholeField(const json& object, const char* name, std::int64_t min, std::int64_t max) {
  const json* value = field(object, name);
  return value == nullptr ? std::nullopt : whole(*value, min, max);
}

// Upper bound for whole numbers that have no tighter limit of their own.
constexpr auto kAnyWhole = static_cast<std::int64_t>(kLargestWhole);

// Gives nothing if the field is not an array, but an empty list if it is an array with no text;
// callers that need entries check for emptiness themselves.
std::optional<std::vector<std::string>> textList(const json& object, const char* name) {
  const json* value = field(object, name);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& entry : *value) {
    // Entries that are not text are skipped silently rather than rejecting the list.
    if (entry.is_string()) texts.push_back(entry.get<std::string>());
  }
  return texts;
}

// A missing or unknown format falls back to plain text.
TextFormat format(const json& object) {
  const auto value = findText(object, "format");
  return value && *value == "md" ? TextFormat::Markdown : TextFormat::Plain;
}

// Collapsed and trimmed; cut to limit - 1 plus an ellipsis when too long.
std::optional<std::string> previewText(const json& object, const char* name, std::size_t limit) {
  const auto value = findText(object, name);
  if (!value) return std::nullopt;
  auto collapsed = collapseWhiteSpace(*value);
  if (collapsed.empty()) return std::nullopt;
  // Cutting to limit - 1 units leaves room for the one-unit ellipsis, so the result never exceeds
  // limit units.
  if (utf16Length(collapsed) > limit) collapsed = cutToUtf16(collapsed, limit - 1) + "\u2026";
  return collapsed;
}

bool isDigits(std::string_view text, std::size_t at, std::size_t count) {
  // Checks bounds first, so every caller may probe past the end without indexing out of range.
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Callers run isDigits over the same span first, so every character here is known to be 0 to 9.
int digitsValue(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// An ISO 8601 instant as clients write it: a date, optionally with a time,
// seconds, fraction and zone.
bool isInstant(std::string_view value) {
  // The size check guards the fixed offsets up to 9 used for the separators and month digits.
  if (!isDigits(value, 0, 4) || value.size() < 10 || value[4] != '-' || !isDigits(value, 5, 2) ||
      value[7] != '-' || !isDigits(value, 8, 2)) {
    return false;
  }
  const int month = digitsValue(value, 5, 2);
  const int day = digitsValue(value, 8, 2);
  // Day is capped at 31 for every month, with no per-month calendar check.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  std::size_t at = 10;
  // A plain date with nothing after it is accepted.
  if (at == value.size()) return true;
  // Requires THH:MM; the at + 3 check makes sure a character exists at the colon's position before
  // it is read.
  if (value[at] != 'T' || !isDigits(value, at + 1, 2) || at + 3 >= value.size() || value[at + 3] != ':' ||
      !isDigits(value, at + 4, 2)) {
    return false;
  }
  if (digitsValue(value, at + 1, 2) > 23 || digitsValue(value, at + 4, 2) > 59) return false;
  at += 6;
  if (at < value.size() && value[at] == ':') {
    // Seconds may reach 60 to allow for a leap second.
    if (!isDigits(value, at + 1, 2) || digitsValue(value, at + 1, 2) > 60) return false;
    at += 3;
    if (at < value.size() && value[at] == '.') {
      const std::size_t start = ++at;
      while (at < value.size() && value[at] >= '0' && value[at] <= '9') ++at;
      // A dot must be followed by at least one digit; there is no upper limit on fraction length.
      if (at == start) return false;
    }
  }
  if (at == value.size()) return true;
  // Z must be the last character.
  if (value[at] == 'Z') return at + 1 == value.size();
  if (value[at] != '+' && value[at] != '-') return false;
  if (!isDigits(value, at + 1, 2) || digitsValue(value, at + 1, 2) > 23) return false;
  at += 3;
  if (at == value.size()) return true;
  if (value[at] == ':') ++at;
  // A zone is ±HH, ±HHMM or ±HH:MM, with the minutes ending the string.
  return isDigits(value, at, 2) && digitsValue(value, at, 2) <= 59 && at + 2 == value.size();
}

std::optional<DocSummary> docSummary(const json& object) {
  const json* doc = field(object, "doc");
  if (doc == nullptr) return std::nullopt;
  const auto kind = findText(*doc, "kind");
  DocSummary summary;
  // Comparing an optional with a literal is false when the kind is missing, so a missing kind
  // falls into the rejecting branch.
  if (kind == "pdf") {
    summary.kind = DocKind::Pdf;
  } else if (kind == "docx") {
    summary.kind = DocKind::Docx;
  } else if (kind == "pptx") {
    summary.kind = DocKind::Pptx;
  } else {
    return std::nullopt;
  }
  // Page counts outside 1 to kMaxDocPages leave pages unset without rejecting the summary.
  summary.pages = wholeField(*doc, "pages", 1, kMaxDocPages);
  if (auto title = findText(*doc, "title")) {
    // The title is collapsed before it is cut, so the limit counts visible characters, and a title
    // of only white space is left out.
    auto collapsed = cutToUtf16(collapseWhiteSpace(*title), kMaxDocTitle);
    if (!collapsed.empty()) summary.title = std::move(collapsed);
  }
  return summary;
}

std::optional<std::vector<double>> waveform(const json& object) {
  const json* value = field(object, "waveform");
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<double> samples;
  for (const auto& entry : *value) {
    // Non-numeric and non-finite samples are dropped one by one.
    if (auto sample = finiteNumber(entry)) samples.push_back(*sample);
  }
  // A waveform left with no samples counts as absent.
  if (samples.empty()) return std::nullopt;
  return samples;
}

std::optional<std::string> inlineImageField(const json& object, const char* name) {
  const json* value = field(object, name);
  return value == nullptr ? std::nullopt : validateInlineImage(*value);
}

MediaKind kindFromMime(std::string_view mime) {
  // The MIME prefix match ignores case, so "IMAGE/png" is a photo; anything that is not image or
  // video is a file.
  if (startsWithIgnoringAsciiCase(mime, "image/")) return MediaKind::Photo;
  if (startsWithIgnoringAsciiCase(mime, "video/")) return MediaKind::Video;
  return MediaKind::File;
}

std::optional<OstruneReference> ostruneReference(const json& object) {
  const json* value = field(object, "ostrune");
  if (value == nullptr) return std::nullopt;
  auto chatId = findText(*value, "chat_id");
  if (!chatId) return std::nullopt;
  // label is optional and source is filled in below, so only chat_id is required.
  OstruneReference ref{std::move(*chatId), findText(*value, "label"), std::nullopt};
  if (const json* source = field(*value, "source")) {
    auto chat = findText(*source, "chat");
    auto name = findText(*source, "name");
    // source is kept only when both chat and name are texts; a half-filled source is dropped.
    if (chat && name) ref.source = OstruneSource{std::move(*chat), std::move(*name)};
  }
  return ref;
}

std::optional<Workflow> workflow(const json& object) {
  const json* value = field(object, "workflow");
  if (value == nullptr) return std::nullopt;
  auto id = findText(*value, "id");
  auto name = findText(*value, "name");
  const auto kind = findText(*value, "kind");
  // All three texts are required, and kind must also be one of the two known values.
  if (!id || !name || !kind) return std::nullopt;
  if (*kind == "welcome") return Workflow{std::move(*id), std::move(*name), WorkflowKind::Welcome};
  if (*kind == "recurring") return Workflow{std::move(*id), std::move(*name), WorkflowKind::Recurring};
  return std::nullopt;
}

std::optional<Content> textContent(const json& object) {
  auto body = findText(object, "body");
  if (!body) return std::nullopt;
  TextContent content;
  content.format = format(object);
  content.replyTo = findText(object, "reply_to");
  // Each optional part is read on its own, so a bad one leaves only that member empty.
  content.mentions = textList(object, "mentions");
  content.ostrune = ostruneReference(object);
  content.workflow = workflow(object);
  content.forwarded = flag(object, "forwarded");
  // The preview is checked against the body before the body is moved out on the next line;
  // swapping those two lines would check it against a moved-from string.
  if (const json* preview = field(object, "preview")) content.preview = validateLinkPreview(*preview, *body);
  content.body = std::move(*body);
  return content;
}

// A value kept as it came must write back as it was read: bounded nesting
// and no number that JSON cannot hold (an overflowing 1e999 reads as
// infinity and would be written as null).
bool keepableAsIs(const json& value, int depth) {
  // Checked before the structure test, so an infinite double is refused at any depth.
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (!value.is_structured()) return true;
  // depth counts the structured levels still allowed: with depth 1, [1,2] is kept but [[1]] is
  // refused.
  if (depth <= 0) return false;
  for (const auto& child : value) {
    if (!keepableAsIs(child, depth - 1)) return false;
  }
  return true;
}

std::optional<std::vector<Artifact>> artifacts(const json& object) {
  const json* value = field(object, "artifacts");
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<Artifact> kept;
  for (const auto& entry : *value) {
    auto name = nonEmptyText(entry, "name");
    auto url = findText(entry, "url");
    if (!name || !url || !startsWithIgnoringAsciiCase(*url, "https://")) continue;
    kept.push_back({std::move(*name), std::move(*url), numberAtLeastZero(entry, "size"), findText(entry, "contentType")});
  }
  // A list with no valid artifact counts as absent.
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::optional<Content> ostruneContent(const json& object) {
  auto body = findText(object, "body");
  auto chatId = findText(object, "chat_id");
  if (!body || !chatId) return std::nullopt;
  OstruneContent content{std::move(*body), std::move(*chatId), std::nullopt, artifacts(object),
                         textList(object, "tools")};
  // references stays raw JSON, so it is kept only when it would write back exactly as read.
  if (const json* references = field(object, "references");
      references != nullptr && references->is_array() && keepableAsIs(*references, kMaxKeptDepth)) {
    content.references = *references;
  }
  return content;
}

// Types made of exactly two required texts.
template <typename T>
std::optional<Content> twoTexts(const json& object, const char* first, const char* second) {
  auto a = findText(object, first);
  auto b = findText(object, second);
  if (!a || !b) return std::nullopt;
  return T{std::move(*a), std::move(*b)};
}

std::optional<Content> noticeContent(const json& object) {
  // Only the event value "ostrune_asked" is known; any other value, or none, rejects the notice.
  if (findText(object, "event") != "ostrune_asked") return std::nullopt;
  return NoticeContent{};
}

std::optional<Content> mediaContent(const json& object) {
  const json* descriptor = field(object, "media");
  if (descriptor == nullptr) return std::nullopt;
  auto media = validateMediaDescriptor(*descriptor);
  if (!media) return std::nullopt;
  MediaContent content;
  const auto kind = findText(object, "kind");
  // An explicit kind wins when it parses; otherwise, or when it is unknown, the kind comes from
  // the media's MIME type.
  content.kind = kind ? parseMediaKind(*kind).value_or(kindFromMime(media->mime)) : kindFromMime(media->mime);
  content.media = std::move(*media);
  content.caption = findText(object, "caption");
  content.replyTo = findText(object, "reply_to");
  content.forwarded = flag(object, "forwarded");
  // Albums are read only for photos and videos, and an invalid album is left unset.
  if (content.kind == MediaKind::Photo || content.kind == MediaKind::Video) {
    if (const json* album = field(object, "album")) content.album = validateAlbum(*album);
  }
  content.mentions = textList(object, "mentions");
  // Transcripts belong only to voice media; one that is empty after trimming is left out.
  if (content.kind == MediaKind::Voice) {
    if (auto transcript = findText(object, "transcript")) {
      auto kept = cutToUtf16(trimWhiteSpace(*transcript), kMaxTranscript);
      if (!kept.empty()) content.transcript = std::move(kept);
    }
  }
  return content;
}

std::optional<Content> importedContent(const json& object) {
  // Only the source "whatsapp" is accepted.
  if (findText(object, "source") != "whatsapp") return std::nullopt;
  auto importId = findText(object, "import_id");
  const json* messages = field(object, "messages");
  if (!importId || messages == nullptr || !messages->is_array()) return std::nullopt;
  // An import whose messages all fail still passes, with an empty list.
  ImportedContent content{std::move(*importId), {}};
  for (const auto& entry : *messages) {
    // Each imported message is validated on its own, and failures are skipped.
    if (auto message = validateImportedMessage(entry)) content.messages.push_back(std::move(*message));
  }
  return content;
}

std::optional<Content> locationContent(const json& object) {
  const auto lat = number(object, "lat");
  const auto lng = number(object, "lng");
  // Coordinates beyond ±90 latitude or ±180 longitude reject the whole location.
  if (!lat || !lng || std::fabs(*lat) > 90 || std::fabs(*lng) > 180) return std::nullopt;
  LocationContent content{*lat, *lng, findText(object, "title"), findText(object, "live_until")};
  // A badly formed live_until is dropped, but the location itself is kept.
  if (content.liveUntil && !isInstant(*content.liveUntil)) content.liveUntil.reset();
  return content;
}

std::optional<Content> pollContent(const json& object) {
  auto question = findText(object, "question");
  auto options = textList(object, "options");
  // A poll needs at least one text option after non-text entries are removed.
  if (!question || !options || options->empty()) return std::nullopt;
  return PollContent{std::move(*question), std::move(*options), flag(object, "multiple")};
}

std::optional<Content> voteContent(const json& object) {
  auto pollId = findText(object, "poll_id");
  const json* options = field(object, "options");
  if (!pollId || options == nullptr || !options->is_array()) return std::nullopt;
  VoteContent content{std::move(*pollId), {}};
  for (const auto& entry : *options) {
    // Votes keep only whole option numbers from 0 to 2^53, so -1 or 1.5 is dropped; an empty vote
    // is allowed.
    if (auto option = whole(entry, 0, kAnyWhole)) content.options.push_back(*option);
  }
  return content;
}

std::optional<Content> reactionContent(const json& object) {
  auto key = findText(object, "key");
  // A key must be non-empty and at most kMaxReactionKey UTF-16 units long.
  if (!key || key->empty() || utf16Length(*key) > kMaxReactionKey) return std::nullopt;
  return ReactionContent{std::move(*key), flag(object, "remove")};
}

std::optional<Content> editContent(const json& object) {
  auto body = findText(object, "body");
  if (!body) return std::nullopt;
  return EditContent{std::move(*body), format(object), textList(object, "mentions")};
}

std::optional<Content> callContent(const json& object) {
  auto callId = findText(object, "call_id");
  const auto media = findText(object, "media");
  const auto event = findText(object, "event");
  if (!callId || !media || !event) return std::nullopt;
  CallContent content;
  // Both media and event must be known values; anything else rejects the call.
  if (*media == "voice") {
    content.media = CallMedia::Voice;
  } else if (*media == "video") {
    content.media = CallMedia::Video;
  } else {
    return std::nullopt;
  }
  if (*event == "started") {
    content.event = CallEvent::Started;
  } else if (*event == "ended") {
    content.event = CallEvent::Ended;
  } else if (*event == "missed") {
    content.event = CallEvent::Missed;
  } else {
    return std::nullopt;
  }
  content.callId = std::move(*callId);
  // A negative or non-numeric duration is left unset.
  content.duration = numberAtLeastZero(object, "duration");
  content.key = findText(object, "key");
  return content;
}

bool isBase64Char(char c) {
  // The lookup table is built at compile time from the base64 alphabet plus the characters '+',
  // '/' and '='.
  static constexpr auto kTable = [] {
    std::array<bool, 256> table{};
    for (char x = 'A'; x <= 'Z'; ++x) table[static_cast<unsigned char>(x)] = true;
    for (char x = 'a'; x <= 'z'; ++x) table[static_cast<unsigned char>(x)] = true;
    for (char x = '0'; x <= '9'; ++x) table[static_cast<unsigned char>(x)] = true;
    for (char x : {'+', '/', '='}) table[static_cast<unsigned char>(x)] = true;
    return table;
  }();
  // The cast to unsigned char keeps bytes above 0x7F from indexing out of range.
  return kTable[static_cast<unsigned char>(c)];
}

}  // namespace

// Accepts a data URL of the form data:image/<png|jpeg|webp|gif>;base64,<data> and returns the
// whole string unchanged.
std::optional<std::string> validateInlineImage(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& image = value.get_ref<const std::string&>();
  // The size cap is checked before any scanning, so an oversized string costs nothing more.
  if (image.size() > kMaxInlineImage) return std::nullopt;
  static constexpr std::string_view kPrefix = "data:image/";
  if (!image.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = std::string_view(image).substr(kPrefix.size());
  bool known = false;
  // Types are matched by prefix and the first match wins; the ";base64," check that follows
  // refuses trailing text such as "pngx".
  for (std::string_view type : {"png", "jpeg", "webp", "gif"}) {
    if (rest.starts_with(type)) {
      rest.remove_prefix(type.size());
      known = true;
      break;
    }
  }
  static constexpr std::string_view kBase64 = ";base64,";
  if (!known || !rest.starts_with(kBase64)) return std::nullopt;
  rest.remove_prefix(kBase64.size());
  // The data part must be non-empty and use only base64 characters.
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), isBase64Char)) return std::nullopt;
  return image;
}

std::optional<MediaDescriptor> validateMediaDescriptor(const json& value) {
  auto key = nonEmptyText(value, "key");
  auto fileKey = findText(value, "file_key");
  auto iv = findText(value, "iv");
  auto sha256 = findText(value, "sha256");
  // key must be non-empty, while file_key, iv and sha256 only need to be texts, which may be
  // empty.
  if (!key || !fileKey || !iv || !sha256) return std::nullopt;
  MediaDescriptor media;
  media.key = std::move(*key);
  media.fileKey = std::move(*fileKey);
  media.iv = std::move(*iv);
  media.sha256 = std::move(*sha256);
  if (auto mime = nonEmptyText(value, "mime")) media.mime = std::move(*mime);
  // A missing or negative size becomes 0 rather than rejecting the descriptor.
  media.size = numberAtLeastZero(value, "size").value_or(0);
  media.name = findText(value, "name");
  media.width = numberAtLeastZero(value, "width");
  media.height = numberAtLeastZero(value, "height");
  media.duration = numberAtLeastZero(value, "duration");
  media.waveform = waveform(value);
  media.thumbnail = inlineImageField(value, "thumbnail");
  media.placeholder = inlineImageField(value, "placeholder");
  // note is true only when it is a JSON true; a missing field or any other value gives false.
  media.note = flag(value, "note") == true;
  // Version and chunk size must be whole numbers of at least 1, or they are left unset.
  media.version = wholeField(value, "version", 1, kAnyWhole);
  media.chunkSize = wholeField(value, "chunk_size", 1, kAnyWhole);
  media.doc = docSummary(value);
  return media;
}

std::optional<LinkPreview> validateLinkPreview(const json& value, std::string_view body) {
  if (!value.is_object()) return std::nullopt;
  auto url = findText(value, "url");
  // URLs longer than kMaxPreviewUrl UTF-16 units are refused before any searching.
  if (!url || utf16Length(*url) > kMaxPreviewUrl) return std::nullopt;
  if (!startsWithIgnoringAsciiCase(*url, "http://") && !startsWithIgnoringAsciiCase(*url, "https://")) {
    return std::nullopt;
  }
  const bool inBody = body.find(*url) != std::string_view::npos ||
                      (startsWithIgnoringAsciiCase(*url, "https://www.") &&
                       body.find(std::string_view(*url).substr(8)) != std::string_view::npos);
  if (!inBody) return std::nullopt;
  LinkPreview preview;
  preview.url = std::move(*url);
  preview.title = previewText(value, "title", kMaxPreviewTitle);
  preview.description = previewText(value, "description", kMaxPreviewDescription);
  preview.siteName = previewText(value, "site_name", kMaxPreviewSiteName);
  preview.image = inlineImageField(value, "image");
  // Image dimensions are read only when the image itself was accepted, so a dropped image takes
  // its width and height with it.
  if (preview.image) {
    preview.imageWidth = wholeField(value, "image_width", 1, kAnyWhole);
    preview.imageHeight = wholeField(value, "image_height", 1, kAnyWhole);
  }
  preview.video = findText(value, "kind") == "video";
  // A preview needs a title, a description or an image; a site name alone is not enough.
  if (!preview.title && !preview.description && !preview.image) return std::nullopt;
  return preview;
}

std::optional<Album> validateAlbum(const json& value) {
  auto id = nonEmptyText(value, "id");
  if (!id || utf16Length(*id) > kMaxAlbumId) return std::nullopt;
  // An album has 2 to kMaxAlbumCount items, and index must lie in 0 to count - 1: for a count of
  // 3, indexes 0 to 2.
  const auto count = wholeField(value, "count", 2, kMaxAlbumCount);
  if (!count) return std::nullopt;
  const auto index = wholeField(value, "index", 0, *count - 1);
  if (!index) return std::nullopt;
  return Album{std::move(*id), static_cast<int>(*index), static_cast<int>(*count)};
}

std::optional<ImportedMessage> validateImportedMessage(const json& value) {
  auto id = findText(value, "id");
  auto originalTime = findText(value, "original_time");
  const json* sender = field(value, "original_sender");
  // original_sender must be present, and either text or null; a null sender leaves originalSender
  // unset.
  if (!id || !originalTime || sender == nullptr || !(sender->is_string() || sender->is_null())) return std::nullopt;
  ImportedMessage message;
  message.id = std::move(*id);
  message.originalTime = std::move(*originalTime);
  if (sender->is_string()) message.originalSender = sender->get<std::string>();
  message.senderId = findText(value, "sender_id");
  message.body = findText(value, "body");
  if (const json* media = field(value, "media")) message.media = validateMediaDescriptor(*media);
  // A media kind is read only when the media itself passed, and an unknown kind stays unset.
  if (message.media) {
    if (const auto kind = findText(value, "media_kind")) message.mediaKind = parseMediaKind(*kind);
  }
  message.omitted = findText(value, "omitted");
  message.deleted = flag(value, "deleted");
  message.edited = flag(value, "edited");
  message.system = flag(value, "system");
  return message;
}

// A missing or non-text "type" rejects the content, and so does a type that is not in the table.
std::optional<Content> validateContent(const json& value) {
  const auto type = findText(value, "type");
  if (!type) return std::nullopt;
  using Reader = std::optional<Content> (*)(const json&);
  // Captureless lambdas convert to the Reader function pointer, so the table can be constexpr.
  static constexpr std::pair<std::string_view, Reader> kReaders[] = {
      {"text", textContent},
      {"ostrune", ostruneContent},
      {"ostrune_title",
       [](const json& object) { return twoTexts<OstruneTitleContent>(object, "conversation", "title"); }},
      {"notice", noticeContent},
      {"media", mediaContent},
      {"imported", importedContent},
      {"location", locationContent},
      {"contact", [](const json& object) { return twoTexts<ContactContent>(object, "user_id", "name"); }},
      {"poll", pollContent},
      {"vote", voteContent},
      {"reaction", reactionContent},
      {"edit", editContent},
      {"call", callContent},
  };
  for (const auto& [name, reader] : kReaders) {
    // The first matching name decides, and its reader's result is returned as is, including
    // failure.
    if (name == *type) return reader(value);
  }
  return std::nullopt;
}

std::optional<Content> readContent(std::string_view jsonText) {
  // Size and nesting are checked on the raw text, so over-deep or oversized input never reaches
  // the parser.
  if (jsonText.size() > kMaxContentBytes || !textDepthAtMost(jsonText, kMaxContentDepth)) return std::nullopt;
  // With exceptions turned off, a parse error produces a discarded value instead of throwing.
  const auto parsed = json::parse(jsonText, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return validateContent(parsed);
}

}  // namespace velna::core
