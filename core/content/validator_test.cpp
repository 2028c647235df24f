/*
 * Table-driven tests for the content validator. Each Case pairs an input JSON text with the JSON
 * the validated content should serialize to, or "null" when the whole message must be refused.
 * expectCases runs validateContent and compares toJson of the result with the expected value. It
 * then validates that output again and requires the same JSON, so whatever is written can be read
 * back. Small builders (descriptor, media, written) assemble media messages and their expected
 * echoes, and separate tests pin bounds one unit either side, number handling, kept-value depth
 * and readContent's refusals before parsing.
 */
#include "core/content/validator.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace velna::core {
namespace {

using nlohmann::json;

// One table row; name only labels failure messages.
struct Case {
  const char* name;
  std::string input;
  std::string expected;  // the validated content's JSON, or "null" when invalid
};

// A descriptor with only the required fields; `extra` adds or replaces some.
std::string descriptor(const std::string& extra = "") {
  // extra is spliced in after a comma inside the braces, so it must be bare comma-separated
  // "key":value pairs without surrounding braces.
  return R"({"key":"m/1","file_key":"fk","iv":"iv","sha256":"h")" + (extra.empty() ? "" : "," + extra) + "}";
}

// The descriptor always sits under "media"; fields are further top-level content fields, and an
// empty string adds no comma, so media("") is the smallest media message.
std::string media(const std::string& fields, const std::string& descriptorExtra = "") {
  return R"({"type":"media","media":)" + descriptor(descriptorExtra) + (fields.empty() ? "" : "," + fields) + "}";
}

// The descriptor as the validator writes it back, with the defaults filled.
std::string written(const std::string& extra = "") {
  // The defaults come after sha256 and before any extras. Key order in this text does not matter,
  // because parsed JSON objects compare by content.
  return R"({"key":"m/1","file_key":"fk","iv":"iv","sha256":"h","mime":"application/octet-stream","size":0)" +
         (extra.empty() ? "" : "," + extra) + "}";
}

// A short image data URL that the validator is expected to keep verbatim as a thumbnail or preview
// image.
const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";

// EXPECT checks let later rows run after a mismatch, but a failing ASSERT_TRUE returns from this
// function and skips the rest of that table.
void expectCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto input = json::parse(c.input);
    const auto expected = json::parse(c.expected);
    const auto result = validateContent(input);
    if (expected.is_null()) {
      // The streamed text is only evaluated when the check fails, that is when result holds a
      // value, so dereferencing it here is valid.
      EXPECT_FALSE(result.has_value()) << c.name << ": accepted as " << toJson(*result).dump();
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": refused";
    const auto out = toJson(*result);
    // Comparison is between json values, so whitespace and key order in the expected text are
    // irrelevant; the dump only shows what was actually produced.
    EXPECT_EQ(out, expected) << c.name << ": " << out.dump();
    // What the validator writes, it reads back unchanged.
    const auto again = validateContent(out);
    ASSERT_TRUE(again.has_value()) << c.name;
    EXPECT_EQ(toJson(*again), out) << c.name;
  }
}

TEST(ValidatorText, Table) {
  // 400 is over kMaxPreviewTitle (300). The expected title is 299 't' plus one ellipsis: 300
  // characters but 302 UTF-8 bytes, so the cut is not counted in bytes and leaves room for the
  // ellipsis within the limit.
  const std::string longTitle(400, 't');
  expectCases({
      {"plain", R"({"type":"text","body":"hi"})", R"({"type":"text","body":"hi"})"},
      {"body missing", R"({"type":"text"})", "null"},
      {"body not text", R"({"type":"text","body":5})", "null"},
      {"format html is plain", R"({"type":"text","body":"x","format":"html"})", R"({"type":"text","body":"x"})"},
      {"format md", R"({"type":"text","body":"*x*","format":"md"})",
       R"({"type":"text","body":"*x*","format":"md"})"},
      {"unknown fields dropped", R"({"type":"text","body":"x","html":"<b>","seq":3})",
       R"({"type":"text","body":"x"})"},
      {"mentions keep texts", R"({"type":"text","body":"x","mentions":["u1",2,null,"u2"]})",
       R"({"type":"text","body":"x","mentions":["u1","u2"]})"},
      {"mentions not a list", R"({"type":"text","body":"x","mentions":"u1"})", R"({"type":"text","body":"x"})"},
      {"reply and forwarded", R"({"type":"text","body":"x","reply_to":"m9","forwarded":false})",
       R"({"type":"text","body":"x","reply_to":"m9","forwarded":false})"},
      {"forwarded not a flag", R"({"type":"text","body":"x","forwarded":"yes","reply_to":7})",
       R"({"type":"text","body":"x"})"},
      {"ostrune reference", R"({"type":"text","body":"x","ostrune":{"chat_id":"c","label":3,"source":{"chat":"a"}}})",
       R"({"type":"text","body":"x","ostrune":{"chat_id":"c"}})"},
      {"ostrune reference whole",
       R"({"type":"text","body":"x","ostrune":{"chat_id":"c","label":"L","source":{"chat":"a","name":"N"}}})",
       R"({"type":"text","body":"x","ostrune":{"chat_id":"c","label":"L","source":{"chat":"a","name":"N"}}})"},
      {"ostrune reference without chat", R"({"type":"text","body":"x","ostrune":{"label":"L"}})",
       R"({"type":"text","body":"x"})"},
      {"workflow", R"({"type":"text","body":"x","workflow":{"id":"w","name":"Hi","kind":"welcome"}})",
       R"({"type":"text","body":"x","workflow":{"id":"w","name":"Hi","kind":"welcome"}})"},
      {"workflow with unknown kind", R"({"type":"text","body":"x","workflow":{"id":"w","name":"Hi","kind":"weekly"}})",
       R"({"type":"text","body":"x"})"},
      {"preview kept",
       R"({"type":"text","body":"see https://a.example/p","preview":{"url":"https://a.example/p","title":"  A \n  title ","site_name":"A","kind":"video","extra":1}})",
       R"({"type":"text","body":"see https://a.example/p","preview":{"url":"https://a.example/p","title":"A title","site_name":"A","kind":"video"}})"},
      {"preview not in body", R"({"type":"text","body":"nothing","preview":{"url":"https://a.example","title":"T"}})",
       R"({"type":"text","body":"nothing"})"},
      {"preview www body", R"({"type":"text","body":"at www.a.example","preview":{"url":"https://www.a.example","title":"T"}})",
       R"({"type":"text","body":"at www.a.example","preview":{"url":"https://www.a.example","title":"T"}})"},
      {"preview title cut", R"({"type":"text","body":"https://a.example","preview":{"url":"https://a.example","title":")" +
                                longTitle + R"("}})",
       R"({"type":"text","body":"https://a.example","preview":{"url":"https://a.example","title":")" +
           std::string(299, 't') + "\u2026" + R"("}})"},
      {"preview without title, description or image",
       R"({"type":"text","body":"https://a.example","preview":{"url":"https://a.example","site_name":"A"}})",
       R"({"type":"text","body":"https://a.example"})"},
      {"preview of another scheme", R"({"type":"text","body":"ftp://a.example","preview":{"url":"ftp://a.example","title":"T"}})",
       R"({"type":"text","body":"ftp://a.example"})"},
      {"preview image and size",
       R"({"type":"text","body":"https://a.example","preview":{"url":"https://a.example","image":")" + kPng +
           R"(","image_width":640,"image_height":0}})",
       R"({"type":"text","body":"https://a.example","preview":{"url":"https://a.example","image":")" + kPng +
           R"(","image_width":640}})"},
      {"preview size without image",
       R"({"type":"text","body":"https://a.example","preview":{"url":"https://a.example","title":"T","image_width":640}})",
       R"({"type":"text","body":"https://a.example","preview":{"url":"https://a.example","title":"T"}})"},
  });
}

TEST(ValidatorMedia, Table) {
  // 65 is one past kMaxAlbumId (64); a too-long id drops only the album, not the message.
  const std::string longAlbumId(65, 'a');
  // A descriptor without iv, with an empty key, or missing entirely refuses the message. kind
  // follows an image or video mime even over a declared sticker, else it is file. A transcript
  // survives only on voice, trimmed, and is dropped when blank. An album survives with count 3 and
  // index 1, but not with count 1 or 11, index equal to count, or on a file. Negative, zero,
  // false, fractional or wrong-typed descriptor optionals are dropped, with size falling back to
  // 0, and waveform keeps only numbers. Svg images and unknown document kinds are dropped.
  expectCases({
      {"minimal", media(""), R"({"type":"media","kind":"file","media":)" + written() + "}"},
      {"descriptor without iv", R"({"type":"media","media":{"key":"k","file_key":"f","sha256":"h"}})", "null"},
      {"descriptor with empty key", R"({"type":"media","media":{"key":"","file_key":"f","iv":"i","sha256":"h"}})",
       "null"},
      {"descriptor missing", R"({"type":"media","caption":"x"})", "null"},
      {"kind from image mime", media("", R"("mime":"image/png")"),
       R"({"type":"media","kind":"photo","media":)" + written().replace(written().find("application/octet-stream"), 24, "image/png") + "}"},
      {"kind from video mime", media(R"("kind":"sticker")", R"("mime":"video/mp4")"),
       R"({"type":"media","kind":"video","media":)" + written().replace(written().find("application/octet-stream"), 24, "video/mp4") + "}"},
      {"empty mime", media("", R"("mime":"")"), R"({"type":"media","kind":"file","media":)" + written() + "}"},
      {"voice transcript trimmed", media(R"("kind":"voice","transcript":"  hello there \n")"),
       R"({"type":"media","kind":"voice","transcript":"hello there","media":)" + written() + "}"},
      {"blank transcript dropped", media(R"("kind":"voice","transcript":"  \n ")"),
       R"({"type":"media","kind":"voice","media":)" + written() + "}"},
      {"transcript only for voice", media(R"("kind":"file","transcript":"words")"),
       R"({"type":"media","kind":"file","media":)" + written() + "}"},
      {"caption, reply, mentions", media(R"("kind":"file","caption":"c","reply_to":"m","mentions":["u",1],"forwarded":true)"),
       R"({"type":"media","kind":"file","caption":"c","reply_to":"m","mentions":["u"],"forwarded":true,"media":)" +
           written() + "}"},
      {"album kept", media(R"("kind":"photo","album":{"id":"ab12","index":1,"count":3})"),
       R"({"type":"media","kind":"photo","album":{"id":"ab12","index":1,"count":3},"media":)" + written() + "}"},
      {"album count 11", media(R"("kind":"photo","album":{"id":"ab12","index":1,"count":11})"),
       R"({"type":"media","kind":"photo","media":)" + written() + "}"},
      {"album index equal to count", media(R"("kind":"video","album":{"id":"ab12","index":3,"count":3})"),
       R"({"type":"media","kind":"video","media":)" + written() + "}"},
      {"album of one", media(R"("kind":"photo","album":{"id":"ab12","index":0,"count":1})"),
       R"({"type":"media","kind":"photo","media":)" + written() + "}"},
      {"album id too long", media(R"("kind":"photo","album":{"id":")" + longAlbumId + R"(","index":0,"count":2})"),
       R"({"type":"media","kind":"photo","media":)" + written() + "}"},
      {"album on a file", media(R"("kind":"file","album":{"id":"ab12","index":0,"count":2})"),
       R"({"type":"media","kind":"file","media":)" + written() + "}"},
      {"descriptor fields",
       media(R"("kind":"file")",
             R"("mime":"audio/ogg","size":1024,"name":"a.ogg","width":-1,"height":2,"duration":3.5,"waveform":[1,"x",2.5],"note":true,"version":2,"chunk_size":65536)"),
       R"({"type":"media","kind":"file","media":{"key":"m/1","file_key":"fk","iv":"iv","sha256":"h","mime":"audio/ogg","size":1024,"name":"a.ogg","height":2,"duration":3.5,"waveform":[1,2.5],"note":true,"version":2,"chunk_size":65536}})"},
      {"descriptor bad optional fields",
       media(R"("kind":"file")", R"("size":-1,"waveform":["x"],"note":false,"version":0,"chunk_size":1.5,"name":7)"),
       R"({"type":"media","kind":"file","media":)" + written() + "}"},
      {"thumbnail png kept, svg dropped",
       media(R"("kind":"photo")", R"("thumbnail":")" + kPng + R"(","placeholder":"data:image/svg+xml;base64,PHN2Zz4=")"),
       R"({"type":"media","kind":"photo","media":)" + written(R"("thumbnail":")" + kPng + R"(")") + "}"},
      {"svg thumbnail dropped",
       media(R"("kind":"photo")", R"("thumbnail":"data:image/svg+xml;base64,PHN2Zz4=")"),
       R"({"type":"media","kind":"photo","media":)" + written() + "}"},
      {"document summary", media(R"("kind":"file")", R"("doc":{"kind":"pdf","pages":0,"title":"  A \n  B  "})"),
       R"({"type":"media","kind":"file","media":)" + written(R"("doc":{"kind":"pdf","title":"A B"})") + "}"},
      {"document of unknown kind", media(R"("kind":"file")", R"("doc":{"kind":"xls","pages":3})"),
       R"({"type":"media","kind":"file","media":)" + written() + "}"},
  });
}

TEST(ValidatorOtherTypes, Table) {
  // Location bounds are inclusive at ±90 and ±180 and must be numbers; a live_until that is not an
  // instant is dropped. A missing or invalid contact name, text poll option, vote list, reaction
  // key, edit body, call media or event, notice event or title refuses the message, but an empty
  // vote list is kept. Votes keep only non-negative whole numbers. Answer artifacts need a
  // non-empty name and an https URL, with the scheme matched regardless of case, and an empty
  // references object is dropped.
  expectCases({
      {"location edge", R"({"type":"location","lat":90,"lng":-180})", R"({"type":"location","lat":90,"lng":-180})"},
      {"location lat 91", R"({"type":"location","lat":91,"lng":0})", "null"},
      {"location lng 180.5", R"({"type":"location","lat":0,"lng":180.5})", "null"},
      {"location lat as text", R"({"type":"location","lat":"1","lng":0})", "null"},
      {"live location", R"({"type":"location","lat":1.5,"lng":2,"title":"Here","live_until":"2024-05-01T10:00:00.000Z"})",
       R"({"type":"location","lat":1.5,"lng":2,"title":"Here","live_until":"2024-05-01T10:00:00.000Z"})"},
      {"live until not an instant", R"({"type":"location","lat":1,"lng":2,"live_until":"tomorrow"})",
       R"({"type":"location","lat":1,"lng":2})"},
      {"contact", R"({"type":"contact","user_id":"u","name":"Ann"})", R"({"type":"contact","user_id":"u","name":"Ann"})"},
      {"contact without name", R"({"type":"contact","user_id":"u"})", "null"},
      {"poll", R"({"type":"poll","question":"Q?","options":["a",2,"b"],"multiple":true})",
       R"({"type":"poll","question":"Q?","options":["a","b"],"multiple":true})"},
      {"poll without text options", R"({"type":"poll","question":"Q?","options":[1,null]})", "null"},
      {"vote keeps whole numbers", R"({"type":"vote","poll_id":"p","options":[1,-1,2.5,"3"]})",
       R"({"type":"vote","poll_id":"p","options":[1]})"},
      {"vote withdrawn", R"({"type":"vote","poll_id":"p","options":[]})", R"({"type":"vote","poll_id":"p","options":[]})"},
      {"vote without options", R"({"type":"vote","poll_id":"p"})", "null"},
      {"reaction", R"({"type":"reaction","key":"\ud83d\udc4d","remove":true})",
       R"({"type":"reaction","key":"\ud83d\udc4d","remove":true})"},
      {"reaction key of 64", R"({"type":"reaction","key":")" + std::string(64, 'k') + R"("})",
       R"({"type":"reaction","key":")" + std::string(64, 'k') + R"("})"},
      {"reaction key of 65", R"({"type":"reaction","key":")" + std::string(65, 'k') + R"("})", "null"},
      {"reaction key of 33 surrogate pairs", R"({"type":"reaction","key":")" + [] {
         std::string key;
         // The doubled backslashes put the escape text itself into the JSON, so the parser turns
         // each pair into one character. That gives 33 characters, but 66 UTF-16 units or 132
         // UTF-8 bytes, so the refusal shows the 64 limit is not counted in characters.
         for (int i = 0; i < 33; ++i) key += "\\ud83d\\ude00";
         return key;
       }() + R"("})", "null"},
      {"empty reaction key", R"({"type":"reaction","key":""})", "null"},
      {"edit", R"({"type":"edit","body":"b","format":"md","mentions":["u"]})",
       R"({"type":"edit","body":"b","format":"md","mentions":["u"]})"},
      {"edit without body", R"({"type":"edit","format":"md"})", "null"},
      {"call", R"({"type":"call","call_id":"c","media":"video","event":"missed","duration":-1,"key":"k"})",
       R"({"type":"call","call_id":"c","media":"video","event":"missed","key":"k"})"},
      {"call of unknown media", R"({"type":"call","call_id":"c","media":"screen","event":"ended"})", "null"},
      {"call of unknown event", R"({"type":"call","call_id":"c","media":"voice","event":"ringing"})", "null"},
      {"notice", R"({"type":"notice","event":"ostrune_asked","by":"u"})", R"({"type":"notice","event":"ostrune_asked"})"},
      {"notice of another event", R"({"type":"notice","event":"joined"})", "null"},
      {"ostrune title", R"({"type":"ostrune_title","conversation":"c","title":"T"})",
       R"({"type":"ostrune_title","conversation":"c","title":"T"})"},
      {"ostrune title without title", R"({"type":"ostrune_title","conversation":"c"})", "null"},
      {"ostrune answer",
       R"({"type":"ostrune","body":"b","chat_id":"c","references":[{"any":["thing"]},2],"tools":["search",3],"artifacts":[{"name":"a.pdf","url":"HTTPS://x.example/a","size":10,"contentType":"application/pdf"},{"name":"","url":"https://x.example"},{"name":"b","url":"http://x.example"}]})",
       R"({"type":"ostrune","body":"b","chat_id":"c","references":[{"any":["thing"]},2],"tools":["search"],"artifacts":[{"name":"a.pdf","url":"HTTPS://x.example/a","size":10,"contentType":"application/pdf"}]})"},
      {"ostrune answer without valid artifacts", R"({"type":"ostrune","body":"b","chat_id":"c","artifacts":[{"name":"a"}],"references":{}})",
       R"({"type":"ostrune","body":"b","chat_id":"c"})"},
      {"ostrune answer without chat", R"({"type":"ostrune","body":"b"})", "null"},
      {"unknown type", R"({"type":"sticker","body":"x"})", "null"},
      {"no type", R"({"body":"x"})", "null"},
      {"not an object", R"(["text"])", "null"},
  });
}

TEST(ValidatorImported, Table) {
  // A source other than the accepted one, or a missing messages list, refuses the message. Inside
  // the list, bad entries go one by one. Message 2's descriptor lacks iv, so its media and
  // media_kind are removed, but the entry stays with its omitted note. Message 4, the entry
  // without an id, the one whose sender is a number, and the bare string are all dropped. Message
  // 3's descriptor comes back with its defaults filled in.
  expectCases({
      {"imported messages",
       R"({"type":"imported","source":"whatsapp","import_id":"i","messages":[
           {"id":"1","original_time":"2020-01-01T10:00:00Z","original_sender":"Ann","body":"hi","deleted":false,"edited":true},
           {"id":"2","original_time":"t","original_sender":null,"media":{"key":"k","file_key":"f","sha256":"h"},"media_kind":"photo","omitted":"image"},
           {"id":"3","original_time":"t","media_kind":"photo","original_sender":"Bo","sender_id":"u","system":true,"media":)" +
           descriptor() + R"(},
           {"id":"4","original_time":"t"},
           {"original_time":"t","original_sender":"Ann"},
           {"id":"6","original_time":"t","original_sender":5},
           "junk"]})",
       R"({"type":"imported","source":"whatsapp","import_id":"i","messages":[
           {"id":"1","original_time":"2020-01-01T10:00:00Z","original_sender":"Ann","body":"hi","deleted":false,"edited":true},
           {"id":"2","original_time":"t","original_sender":null,"omitted":"image"},
           {"id":"3","original_time":"t","original_sender":"Bo","sender_id":"u","system":true,"media_kind":"photo","media":)" +
           written() + R"(}]})"},
      {"imported from elsewhere", R"({"type":"imported","source":"telegram","import_id":"i","messages":[]})", "null"},
      {"imported without messages", R"({"type":"imported","source":"whatsapp","import_id":"i"})", "null"},
  });
}

TEST(ValidatorNumbers, WholeNumbersAreWrittenBackAsWholeNumbers) {
  // 1024.0 parses as a floating-point number; the test needs it back as an integer, while 2.5 must
  // stay fractional.
  const auto content = validateContent(json::parse(media("", R"("size":1024.0,"duration":2.5)")));
  ASSERT_TRUE(content);
  const auto text = toJson(*content).dump();
  const auto size = text.find(R"("size":1024)");
  ASSERT_NE(size, std::string::npos) << text;
  // 11 is the length of "size":1024 (7 + 4), so this inspects the character right after the
  // digits.
  EXPECT_NE(text[size + 11], '.') << text;
  EXPECT_NE(text.find(R"("duration":2.5)"), std::string::npos) << text;
}

TEST(ValidatorNumbers, WholeNumbersBeyondExactRangeAreNotWhole) {
  // 1e300 parses as a double far beyond int64 and is dropped. 9007199254740992 (2^53) parses as an
  // integer and is kept along with 3.
  const auto content = validateContent(json::parse(R"({"type":"vote","poll_id":"p","options":[1e300, 9007199254740992, 3]})"));
  ASSERT_TRUE(content);
  EXPECT_EQ(std::get<VoteContent>(*content).options, (std::vector<std::int64_t>{9007199254740992, 3}));
}

TEST(ValidatorBounds, TranscriptIsCutWithoutSplittingCharacters) {
  std::string transcript(kMaxTranscript - 1, 'a');
  // The 'a's fill kMaxTranscript - 1 positions, so the next, multi-byte character straddles the
  // limit.
  transcript += "\xF0\x9F\x98\x80 tail";  // a surrogate pair across the limit
  const auto content =
      validateContent(json::parse(media(R"("kind":"voice","transcript":")" + transcript + R"(")")));
  ASSERT_TRUE(content);
  // Only the 'a's remain: the straddling character is dropped whole rather than split, and nothing
  // after it is kept.
  EXPECT_EQ(std::get<MediaContent>(*content).transcript, std::string(kMaxTranscript - 1, 'a'));
}

TEST(ValidatorBounds, InlineImageLimitAndAlphabet) {
  const std::string prefix = "data:image/jpeg;base64,";
  // The 23-character prefix plus padding totals exactly kMaxInlineImage (524288), so the limit
  // covers the whole data URL, prefix included; one more character is refused.
  EXPECT_TRUE(validateInlineImage(prefix + std::string(kMaxInlineImage - prefix.size(), 'A')));
  EXPECT_FALSE(validateInlineImage(prefix + std::string(kMaxInlineImage - prefix.size() + 1, 'A')));
  // '+', '/' and '=' belong to the accepted alphabet. A space, an empty payload, an unlisted image
  // type, a non-data URL and a non-string are each refused.
  EXPECT_TRUE(validateInlineImage("data:image/gif;base64,R0lGOD+/="));
  EXPECT_FALSE(validateInlineImage("data:image/gif;base64,R0lG OD"));
  EXPECT_FALSE(validateInlineImage("data:image/gif;base64,"));
  EXPECT_FALSE(validateInlineImage("data:image/bmp;base64,Qk0="));
  EXPECT_FALSE(validateInlineImage("https://a.example/i.png"));
  EXPECT_FALSE(validateInlineImage(5));
}

TEST(ValidatorBounds, PreviewUrlLimit) {
  const std::string url = "https://a.example/" + std::string(kMaxPreviewUrl - 18, 'p');
  const json preview = {{"url", url}, {"title", "T"}};
  EXPECT_TRUE(validateLinkPreview(preview, url));
  const json tooLong = {{"url", url + "p"}, {"title", "T"}};
  EXPECT_FALSE(validateLinkPreview(tooLong, url + "p"));
}

TEST(ValidatorBounds, KeptValuesAreDepthLimited) {
  std::string deep = "1";
  // This wraps kMaxKeptDepth + 1 arrays around a number, one level over the kept-depth limit.
  for (int i = 0; i < kMaxKeptDepth + 1; ++i) deep = "[" + deep + "]";
  const auto content = validateContent(json::parse(R"({"type":"ostrune","body":"b","chat_id":"c","references":)" + deep + "}"));
  ASSERT_TRUE(content);
  // Only references is dropped; the answer itself is still accepted.
  EXPECT_FALSE(std::get<OstruneContent>(*content).references);
}

TEST(ValidatorBounds, KeptValuesHoldOnlyNumbersJsonCanWrite) {
  json answer = {{"type", "ostrune"}, {"body", "b"}, {"chat_id", "c"}};
  // Infinity has no JSON number form, so one such element in a nested array drops the whole
  // references value, the valid 1 included.
  answer["references"] = {1, json::array({std::numeric_limits<double>::infinity()})};
  const auto content = validateContent(answer);
  ASSERT_TRUE(content);
  EXPECT_FALSE(std::get<OstruneContent>(*content).references);
}

TEST(ReadContent, RefusesBeforeParsing) {
  EXPECT_TRUE(readContent(R"({"type":"text","body":"hi"})"));
  // An unterminated object, a lone byte that is not valid UTF-8, and empty text are each refused.
  EXPECT_FALSE(readContent(R"({"type":"text","body":"hi")"));
  EXPECT_FALSE(readContent("\xff"));
  EXPECT_FALSE(readContent(""));

  std::string nested = R"({"type":"text","body":"x","deep":)";
  // The outer object plus 64 arrays reaches depth 65, one over kMaxContentDepth.
  for (int i = 0; i < kMaxContentDepth; ++i) nested += "[";
  for (int i = 0; i < kMaxContentDepth; ++i) nested += "]";
  EXPECT_FALSE(readContent(nested + "}"));

  // Brackets inside strings are not nesting.
  EXPECT_TRUE(readContent(R"({"type":"text","body":")" + std::string(200, '[') + R"(\"[{"})"));

  // The body alone is kMaxContentBytes long, so the wrapper pushes the text over the limit.
  const std::string big = R"({"type":"text","body":")" + std::string(kMaxContentBytes, 'a') + R"("})";
  EXPECT_FALSE(readContent(big));
}

}  // namespace
}  // namespace velna::core
