/*
 * Tests preview and search texts for content built from JSON by validateContent. The cases cover
 * each content kind, deleted and missing content with each problem, and how search text joins
 * media, poll and edited bodies. Each case builds its subject positionally, so field order in
 * PreviewSubject and SearchSubject must match.
 */
#include "core/content/previews.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/content/validator.h"

namespace velna::core {
namespace {

// A JSON that fails validation records a failure and continues with a NoticeContent. Its preview
// would then be the notice text instead of the expected one.
Content content(const char* json) {
  auto valid = validateContent(nlohmann::json::parse(json));
  EXPECT_TRUE(valid) << json;
  return valid.value_or(Content{NoticeContent{}});
}

// The member list passed as mention names.
const std::vector<MentionName> kMembers = {{"u1", "Ann"}};

TEST(MessagePreview, ByContent) {
  struct Case {
    const char* json;
    bool sentByViewer;
    const char* preview;
  };
  // A text without "format" is shown as written, while "md" is rendered without addresses. An
  // empty caption falls back to the kind word. Media without a kind shows its file name or "File".
  // A missed call reads differently when the viewer sent it. Kinds with no preview, such as
  // reaction, give an empty string.
  const std::vector<Case> cases = {
      {R"j({"type":"text","body":"*hi* @Ann [x](https://a.example)","format":"md"})j", false, "hi @Ann x"},
      {R"({"type":"text","body":"*hi* @Ann"})", false, "*hi* @Ann"},
      {R"({"type":"media","kind":"photo","caption":"Sunset","media":{"key":"k","file_key":"f","iv":"i","sha256":"h"}})",
       false, "Sunset"},
      {R"({"type":"media","kind":"photo","media":{"key":"k","file_key":"f","iv":"i","sha256":"h"}})", false, "Photo"},
      {R"({"type":"media","kind":"video","caption":"","media":{"key":"k","file_key":"f","iv":"i","sha256":"h"}})",
       false, "Video"},
      {R"({"type":"media","kind":"voice","media":{"key":"k","file_key":"f","iv":"i","sha256":"h"}})", false,
       "Voice message"},
      {R"({"type":"media","media":{"key":"k","file_key":"f","iv":"i","sha256":"h","name":"report.pdf"}})", false,
       "report.pdf"},
      {R"({"type":"media","media":{"key":"k","file_key":"f","iv":"i","sha256":"h"}})", false, "File"},
      {R"({"type":"location","lat":1,"lng":2})", false, "Location"},
      {R"({"type":"location","lat":1,"lng":2,"live_until":"2030-01-01T00:00:00Z"})", false, "Live location"},
      {R"({"type":"contact","user_id":"u","name":"Bo"})", false, "Contact: Bo"},
      {R"({"type":"poll","question":"Lunch?","options":["a"]})", false, "Poll: Lunch?"},
      {R"({"type":"vote","poll_id":"p","options":[0]})", false, "Voted in a poll"},
      {R"({"type":"ostrune","body":"The answer","chat_id":"c"})", false, "The answer"},
      {R"({"type":"notice","event":"ostrune_asked"})", false, "Asked Ostrune about this chat"},
      {R"({"type":"imported","source":"whatsapp","import_id":"i","messages":[]})", false,
       "Imported messages from WhatsApp"},
      {R"({"type":"call","call_id":"c","media":"video","event":"missed"})", false, "Missed call"},
      {R"({"type":"call","call_id":"c","media":"video","event":"missed"})", true, "Video call"},
      {R"({"type":"call","call_id":"c","media":"voice","event":"ended"})", false, "Voice call"},
      {R"({"type":"reaction","key":"x"})", false, ""},
      {R"({"type":"ostrune_title","conversation":"c","title":"T"})", false, ""},
  };
  for (const auto& c : cases) {
    const auto value = content(c.json);
    // Positional fields: content, deleted, problem, sentByViewer, mentions.
    EXPECT_EQ(messagePreview({&value, false, "", c.sentByViewer, kMembers}), c.preview) << c.json;
  }
}

TEST(MessagePreview, WithoutContent) {
  const auto text = content(R"({"type":"text","body":"x"})");
  // The deleted flag wins even though content is present.
  EXPECT_EQ(messagePreview({&text, true, "", false, {}}), "Message deleted");
  EXPECT_EQ(messagePreview({nullptr, false, "deleted", false, {}}), "Message deleted");
  EXPECT_EQ(messagePreview({nullptr, false, "malformed", false, {}}), "This message could not be shown");
  EXPECT_EQ(messagePreview({nullptr, false, "lost", false, {}}), "Message can't be recovered");
  // Problems with no text of their own, empty included, read as waiting.
  for (const char* problem : {"missing_key", "invalid", "replay", ""}) {
    EXPECT_EQ(messagePreview({nullptr, false, problem, false, {}}), "Waiting for this message") << problem;
  }
}

TEST(SearchText, ByContent) {
  const auto text = content(R"j({"type":"text","body":"*see* [site](https://a.example)","format":"md"})j");
  // Search text keeps the link address in parentheses, unlike the preview.
  EXPECT_EQ(searchText({&text, false, std::nullopt, TextFormat::Plain, {}}), "see site (https://a.example)");
  // An edit's body replaces the original and is parsed in its own format.
  EXPECT_EQ(searchText({&text, false, "_new_ words", TextFormat::Markdown, {}}), "new words");
  EXPECT_EQ(searchText({&text, true, std::nullopt, TextFormat::Plain, {}}), "");
  EXPECT_EQ(searchText({nullptr, false, std::nullopt, TextFormat::Plain, {}}), "");

  const auto file = content(
      R"({"type":"media","caption":"Q3","media":{"key":"k","file_key":"f","iv":"i","sha256":"h","name":"report.pdf"}})");
  EXPECT_EQ(searchText({&file, false, std::nullopt, TextFormat::Plain, {}}), "Q3 report.pdf");
  const auto photo = content(R"({"type":"media","media":{"key":"k","file_key":"f","iv":"i","sha256":"h"}})");
  // A photo with no caption or name yields no search text at all.
  EXPECT_EQ(searchText({&photo, false, std::nullopt, TextFormat::Plain, {}}), "");

  const auto poll = content(R"({"type":"poll","question":"Lunch?","options":["Pizza","Soup"]})");
  EXPECT_EQ(searchText({&poll, false, std::nullopt, TextFormat::Plain, {}}), "Lunch? Pizza Soup");
  const auto contact = content(R"({"type":"contact","user_id":"u","name":"Bo"})");
  EXPECT_EQ(searchText({&contact, false, std::nullopt, TextFormat::Plain, {}}), "Bo");
  const auto answer = content(R"({"type":"ostrune","body":"Answer","chat_id":"c"})");
  EXPECT_EQ(searchText({&answer, false, std::nullopt, TextFormat::Plain, {}}), "Answer");
  const auto location = content(R"({"type":"location","lat":1,"lng":2,"title":"Home"})");
  // Location content is not searched, even when it has a title.
  EXPECT_EQ(searchText({&location, false, std::nullopt, TextFormat::Plain, {}}), "");
}

}  // namespace
}  // namespace velna::core
