// Validation plus dialect parsing of 100,000 generated messages, the work a
// client does for every message it receives, against parsing the same JSON
// texts alone. Reports messages per second, the peak heap each pass needs
// above what it started with, and the ratios of the two.
//   build-release/bench/bench_content
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/content/dialect.h"
#include "core/content/validator.h"

// Heap accounting for the peak-memory figures: every allocation of the
// program goes through these.
namespace {
// Bytes held right now, counted as each block's usable size from malloc_usable_size, which can
// exceed the size asked for.
std::atomic<std::size_t> heapNow{0};
// Highest value heapNow has reached since a benchmark last reset this to its own baseline.
std::atomic<std::size_t> heapPeak{0};

// Shared path for every replaced operator new below, so each one updates the same counters.
void* allocate(std::size_t size) {
  // A request for zero bytes becomes one byte, so even an empty allocation gets its own distinct
  // pointer.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  // fetch_add returns the old total, so the usable size is added again to get the new total for
  // this thread.
  const auto now = heapNow.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) + malloc_usable_size(block);
  auto peak = heapPeak.load(std::memory_order_relaxed);
  // Raises the peak only while this total is higher; on failure compare_exchange_weak reloads the
  // current peak, so the loop ends once a higher value is stored by this thread or by another.
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return block;
}

// Subtracts the same usable size that allocate added, so the count balances for each block that
// came from allocate.
void release(void* block) noexcept {
  // Deleting a null pointer must do nothing, and it must not touch the count.
  if (block == nullptr) return;
  heapNow.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}
}  // namespace

// Replacing the global forms sends each operator new in the program through the counters, whether
// it comes from the JSON library, the code under test or the benchmark framework.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow form turns the bad_alloc from allocate into a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
// The sized forms ignore the size and let release measure the block itself.
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace {

using velna::core::MentionName;
using velna::core::TextFormat;
using nlohmann::json;

constexpr std::size_t kMessages = 100000;

// Built once and then only read; bytes is the total length of texts and drives the
// bytes-per-second figure and corpus_MiB.
struct Corpus {
  std::vector<std::string> texts;
  std::unordered_map<std::string, std::string> names;  // member id -> display name
  std::size_t bytes = 0;
};

// Writes the member names into the corpus on construction, then returns one JSON text per
// message() call. Every random choice draws from one fixed-seed mt19937_64, so the same sequence
// of texts comes out on every run.
class Generator {
 public:
  explicit Generator(Corpus& corpus) : corpus_(corpus) {
    // Forty members: user-i gets first name i % 20 and surname i / 20, so user-0 is "Ann Lee" and
    // user-25 is "Fay Okafor".
    for (int i = 0; i < 40; ++i) corpus_.names["user-" + std::to_string(i)] = kFirst[i % 20] + std::string(" ") + kLast[i / 20];
  }

  std::string message() {
    // Cumulative thresholds over 0–99 give 50% plain text, 18% formatted, 3% with preview, 12%
    // media, 7% reactions, 3% edits, 2% polls and 1% each for votes, locations, contacts, calls
    // and imports.
    const int roll = pick(100);
    if (roll < 50) return plainText();
    if (roll < 68) return formattedText();
    if (roll < 71) return textWithPreview();
    if (roll < 83) return media();
    if (roll < 90) return json{{"type", "reaction"}, {"key", kEmoji[pick(6)]}, {"remove", pick(10) == 0}}.dump();
    if (roll < 93) return json{{"type", "edit"}, {"body", words(3, 20)}, {"format", "md"}}.dump();
    if (roll < 95) return poll();
    if (roll < 96) return json{{"type", "vote"}, {"poll_id", id("m")}, {"options", {pick(4)}}}.dump();
    if (roll < 97) return json{{"type", "location"}, {"lat", 51.5 + pick(1000) / 1e4}, {"lng", -0.12 + pick(1000) / 1e4}, {"title", "Meeting point"}}.dump();
    if (roll < 98) return json{{"type", "contact"}, {"user_id", member()}, {"name", corpus_.names[member()]}}.dump();
    if (roll < 99) return json{{"type", "call"}, {"call_id", id("call")}, {"media", pick(2) ? "video" : "voice"}, {"event", "ended"}, {"duration", pick(3600)}}.dump();
    return imported();
  }

 private:
  static constexpr const char* kWords[] = {
      "the", "meeting", "is", "moved", "to", "tomorrow", "morning", "can", "you", "send", "me", "notes", "from",
      "yesterday", "thanks", "great", "idea", "let's", "try", "that", "I", "think", "we", "should", "ship", "it",
      "after", "lunch", "running", "late", "sorry", "see", "photos", "here", "what", "about", "weekend", "plan",
      "budget", "review", "draft", "looks", "good", "agreed", "call", "later", "today", "coffee", "train", "home"};
  static constexpr const char* kFirst[] = {"Ann", "Bo", "Cara", "Dev", "Eli", "Fay", "Gus", "Hana", "Ivo", "Jun",
                                           "Kai", "Lena", "Mo", "Nia", "Oli", "Pia", "Quin", "Ravi", "Sol", "Tess"};
  static constexpr const char* kLast[] = {"Lee", "Okafor"};
  static constexpr const char* kEmoji[] = {"\U0001F44D", "\u2764\uFE0F", "\U0001F602", "\U0001F62E", "\U0001F622",
                                           "\U0001F64F"};

  // Returns a value from 0 to n - 1, so n must be positive.
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  std::string id(const char* prefix) { return std::string(prefix) + "-" + std::to_string(random_() % 1000000007); }
  std::string member() { return "user-" + std::to_string(pick(40)); }
  std::string url() { return "https://example.com/" + std::string(kWords[pick(50)]) + "/" + std::to_string(pick(10000)); }
  // Random characters from the alphabet at the given length, with no padding; only its size and
  // character set matter here.
  std::string base64(std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(length, 'A');
    for (auto& c : out) c = kAlphabet[pick(64)];
    return out;
  }

  // The count runs from min to max inclusive, so words(1, 25) yields 1 to 25 words joined by
  // single spaces.
  std::string words(int min, int max) {
    std::string out;
    const int count = min + pick(max - min + 1);
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += ' ';
      out += kWords[pick(50)];
    }
    return out;
  }

  std::string plainText() {
    json content = {{"type", "text"}, {"body", words(1, 25)}};
    // A reference into the JSON value, so the later edits change the body in content directly.
    std::string& body = content["body"].get_ref<std::string&>();
    if (pick(10) == 0) body += " " + url();
    if (pick(10) == 0) {
      const auto who = member();
      // The mention is written as @ plus the display name, while the member id goes in mentions;
      // receive uses that id to look the name up again.
      body = "@" + corpus_.names[who] + " " + body;
      content["mentions"] = {who};
    }
    if (pick(5) == 0) content["reply_to"] = id("m");
    return content.dump();
  }

  std::string formattedText() {
    std::string body;
    // One to three blocks, separated by newlines, each one of six shapes: emphasis with inline
    // code, a list, a fenced code block, a quote, a link with channel and strike-through, or a
    // mention.
    const int blocks = 1 + pick(3);
    json mentions = json::array();
    for (int b = 0; b < blocks; ++b) {
      if (b > 0) body += "\n";
      switch (pick(6)) {
        case 0:
          body += "*" + words(1, 3) + "* " + words(2, 10) + " _" + words(1, 2) + "_ and `" + kWords[pick(50)] + "()`";
          break;
        case 1:
          for (int i = 0, n = 2 + pick(4); i < n; ++i) {
            if (i > 0) body += '\n';
            body += "- " + words(2, 8);
          }
          break;
        case 2:
          body += "```js\nconst x = " + std::to_string(pick(100)) + ";\nfunction f(a) {\n  return a * 2;\n}\n```";
          break;
        case 3:
          body += "> " + words(4, 14) + "\n" + words(2, 8);
          break;
        case 4:
          body += "See [" + words(1, 3) + "](" + url() + ") in #general, ~" + words(1, 3) + "~";
          break;
        default: {
          const auto who = member();
          mentions.push_back(who);
          body += "@" + corpus_.names[who] + " " + words(3, 12) + " " + url();
        }
      }
    }
    json content = {{"type", "text"}, {"body", body}, {"format", "md"}};
    // Only the mention shape adds ids, so most formatted texts carry no mentions field.
    if (!mentions.empty()) content["mentions"] = mentions;
    return content.dump();
  }

  std::string textWithPreview() {
    const auto address = url();
    return json{{"type", "text"},
                {"body", words(2, 10) + " " + address},
                {"preview",
                 {{"url", address},
                  {"title", words(3, 8)},
                  {"description", words(10, 30)},
                  {"site_name", "Example"},
                  {"image", "data:image/jpeg;base64," + base64(2400)},
                  {"image_width", 1200},
                  {"image_height", 630}}}}
        .dump();
  }

  // Fields shared by each media kind; callers add the fields their kind needs.
  json descriptor(const char* mime) {
    json media = {{"key", "media/" + id("k")}, {"file_key", base64(44)}, {"iv", base64(16)},
                  {"sha256", base64(44)},      {"mime", mime},          {"size", 1000 + pick(5000000)},
                  {"version", 2},              {"chunk_size", 65536}};
    return media;
  }

  std::string media() {
    // 0–5 gives a photo (60%), 6–7 a voice note (20%), 8 a video and 9 a PDF (10% each); only
    // photos and voice notes set kind.
    const int kind = pick(10);
    json content = {{"type", "media"}};
    if (kind < 6) {
      auto media = descriptor("image/jpeg");
      media["width"] = 1600;
      media["height"] = 1200;
      media["thumbnail"] = "data:image/webp;base64," + base64(1600);
      media["placeholder"] = "data:image/png;base64," + base64(120);
      content["media"] = media;
      content["kind"] = "photo";
      if (pick(3) == 0) content["album"] = {{"id", base64(18)}, {"index", pick(3)}, {"count", 3}};
    } else if (kind < 8) {
      auto media = descriptor("audio/ogg");
      media["duration"] = 3 + pick(60);
      media["note"] = true;
      json wave = json::array();
      for (int i = 0; i < 64; ++i) wave.push_back(pick(32));
      media["waveform"] = wave;
      content["media"] = media;
      content["kind"] = "voice";
      if (pick(2) == 0) content["transcript"] = words(5, 40);
    } else if (kind < 9) {
      auto media = descriptor("video/mp4");
      media["duration"] = 5 + pick(120);
      media["thumbnail"] = "data:image/jpeg;base64," + base64(1600);
      content["media"] = media;
    } else {
      auto media = descriptor("application/pdf");
      media["name"] = std::string(kWords[pick(50)]) + ".pdf";
      media["doc"] = {{"kind", "pdf"}, {"pages", 1 + pick(40)}, {"title", words(2, 6)}};
      content["media"] = media;
    }
    if (pick(3) == 0) content["caption"] = words(1, 12);
    return content.dump();
  }

  std::string poll() {
    json options = json::array();
    // Two to five options.
    for (int i = 0, n = 2 + pick(4); i < n; ++i) options.push_back(words(1, 3));
    return json{{"type", "poll"}, {"question", words(3, 8) + "?"}, {"options", options}, {"multiple", pick(2) == 0}}.dump();
  }

  std::string imported() {
    json messages = json::array();
    // Five to thirty imported messages.
    for (int i = 0, n = 5 + pick(26); i < n; ++i) {
      messages.push_back({{"id", id("w")},
                          {"original_time", "2021-03-04T05:06:07Z"},
                          {"original_sender", kFirst[pick(20)]},
                          {"body", words(1, 20)}});
    }
    return json{{"type", "imported"}, {"source", "whatsapp"}, {"import_id", id("imp")}, {"messages", messages}}.dump();
  }

  // Held by reference, so the corpus must outlive the generator, as it does inside corpus().
  Corpus& corpus_;
  std::mt19937_64 random_{20240501};
};

// A function-local static is built only once, on the first call; main makes that call before any
// timing, so generating the texts costs no benchmark time and its heap is already part of each
// baseline.
const Corpus& corpus() {
  static const Corpus built = [] {
    Corpus made;
    Generator generator(made);
    made.texts.reserve(kMessages);
    for (std::size_t i = 0; i < kMessages; ++i) {
      made.texts.push_back(generator.message());
      made.bytes += made.texts.back().size();
    }
    return made;
  }();
  return built;
}

// What a client does with a received message: validate it and, for texts
// and edits, parse the body with the names of the members it mentions.
std::size_t receive(const std::string& text, const Corpus& data) {
  const auto content = velna::core::readContent(text);
  // Content that fails validation counts zero blocks; the count only feeds DoNotOptimize.
  if (!content) return 0;
  const std::string* body = nullptr;
  TextFormat format = TextFormat::Plain;
  const std::vector<std::string>* ids = nullptr;
  if (const auto* message = std::get_if<velna::core::TextContent>(&*content)) {
    body = &message->body;
    format = message->format;
    if (message->mentions) ids = &*message->mentions;
  } else if (const auto* edit = std::get_if<velna::core::EditContent>(&*content)) {
    body = &edit->body;
    format = edit->format;
  }
  // Valid content that is neither a text nor an edit counts as one block.
  if (body == nullptr) return 1;
  std::vector<MentionName> names;
  // Edits never set ids, so they are parsed with no member names.
  if (ids != nullptr) {
    for (const auto& id : *ids) {
      // Ids with no known display name are skipped, not passed on empty.
      if (const auto found = data.names.find(id); found != data.names.end()) names.push_back({id, found->second});
    }
  }
  return velna::core::parseBody(*body, format, names).size();
}

void measureHeap(benchmark::State& state, std::size_t baseline) {
  // The peak starts at the baseline and only rises, so the difference cannot go below zero; it
  // covers the whole of this call of the benchmark, all its iterations included.
  state.counters["peak_heap_KiB"] = static_cast<double>(heapPeak.load() - baseline) / 1024.0;
  state.counters["messages"] = static_cast<double>(kMessages);
}

void BM_ValidateAndParse(benchmark::State& state) {
  const auto& data = corpus();
  // Read after the corpus exists, so only the memory this pass adds above its start is measured.
  const auto baseline = heapNow.load();
  // Resetting the peak here stops an earlier benchmark's high point from showing up in this one.
  heapPeak = baseline;
  for (auto _ : state) {
    std::size_t blocks = 0;
    for (const auto& text : data.texts) blocks += receive(text, data);
    benchmark::DoNotOptimize(blocks);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes));
  measureHeap(state, baseline);
}

void BM_ValidateOnly(benchmark::State& state) {
  const auto& data = corpus();
  const auto baseline = heapNow.load();
  heapPeak = baseline;
  for (auto _ : state) {
    std::size_t valid = 0;
    for (const auto& text : data.texts) valid += velna::core::readContent(text).has_value();
    benchmark::DoNotOptimize(valid);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes));
  measureHeap(state, baseline);
}

// The reference: the same texts through the JSON parser alone.
void BM_JsonParseReference(benchmark::State& state) {
  const auto& data = corpus();
  const auto baseline = heapNow.load();
  heapPeak = baseline;
  for (auto _ : state) {
    std::size_t objects = 0;
    // Each text is the dump of a JSON value, so each one parses; size() counts its top-level
    // members.
    for (const auto& text : data.texts) objects += json::parse(text).size();
    benchmark::DoNotOptimize(objects);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes));
  measureHeap(state, baseline);
}

// Medians of five passes each, so that a busy machine moves the ratios less.
BENCHMARK(BM_ValidateAndParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ValidateOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JsonParseReference)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the usual table, then the ratios of this run (medians when the
// passes were repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // With repetitions and aggregates only, just the median row is kept; a single unrepeated run
      // comes as a plain row and is kept as it is.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const auto& name = run.run_name.function_name;
      // at() throws if a counter is missing; each benchmark here sets items through
      // SetItemsProcessed and sets the peak through measureHeap.
      rates_[name] = run.counters.at("items_per_second");
      peaks_[name] = run.counters.at("peak_heap_KiB");
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The missing-name lambdas give 0, so if a filter leaves out either the main or the reference
  // benchmark, no summary is printed.
  void summary() const {
    const auto rate = [this](const char* name) { return rates_.count(name) ? rates_.at(name).value : 0.0; };
    const auto peak = [this](const char* name) { return peaks_.count(name) ? peaks_.at(name).value : 0.0; };
    const double ours = rate("BM_ValidateAndParse");
    const double reference = rate("BM_JsonParseReference");
    if (ours == 0 || reference == 0) return;
    // Corpus size in MiB is the byte total divided by 2^20.
    std::printf("\ncontent messages=%zu corpus_MiB=%.1f\n", kMessages, static_cast<double>(corpus().bytes) / (1 << 20));
    std::printf("content validate+parse msgs_per_s=%.0f peak_heap_KiB=%.0f\n", ours, peak("BM_ValidateAndParse"));
    std::printf("content validate-only msgs_per_s=%.0f peak_heap_KiB=%.0f\n", rate("BM_ValidateOnly"),
                peak("BM_ValidateOnly"));
    std::printf("content json-parse-ref msgs_per_s=%.0f peak_heap_KiB=%.0f\n", reference, peak("BM_JsonParseReference"));
    std::printf("content ratio speed=%.2f (validate+parse / json parse) heap=%.2f\n", ours / reference,
                peak("BM_ValidateAndParse") / peak("BM_JsonParseReference"));
  }

 private:
  // Keyed by benchmark function name, so repeated reports of one benchmark overwrite each other
  // and the last median wins.
  std::map<std::string, benchmark::Counter> rates_;
  std::map<std::string, benchmark::Counter> peaks_;
};

}  // namespace

// Flags are read before the corpus is built, and the summary is printed only after every benchmark
// has reported its median.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corpus();  // generated before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.summary();
  benchmark::Shutdown();
  return 0;
}
