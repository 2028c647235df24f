// Runs a fuzz target without libFuzzer, so every build exercises it under
// the sanitizers: first each file of its seed corpus, then a fixed number of
// deterministic mutations of those seeds (bit flips, truncation, splices,
// random bytes). A crash, sanitizer report or hang fails the test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> loadCorpus(const std::filesystem::path& dir) {
  std::vector<std::string> seeds;
  if (!std::filesystem::is_directory(dir)) return seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

void feed(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [ITERATIONS]\n", argv[0]);
    return 2;
  }
  auto seeds = loadCorpus(argv[1]);
  const long iterations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
  if (seeds.empty()) seeds.emplace_back();
  for (const auto& seed : seeds) feed(seed);

  std::mt19937_64 random(0x76656c6e61ULL);
  auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
  for (long i = 0; i < iterations; ++i) {
    std::string input = seeds[below(seeds.size())];
    const int edits = 1 + static_cast<int>(below(8));
    for (int e = 0; e < edits; ++e) {
      switch (below(5)) {
        case 0:  // flip a bit
          if (!input.empty()) input[below(input.size())] ^= static_cast<char>(1u << below(8));
          break;
        case 1:  // truncate
          input.resize(below(input.size() + 1));
          break;
        case 2:  // insert random bytes
          input.insert(below(input.size() + 1), std::string(1 + below(16), static_cast<char>(random())));
          break;
        case 3: {  // splice in part of another seed
          const auto& other = seeds[below(seeds.size())];
          const auto from = below(other.size() + 1);
          input.insert(below(input.size() + 1), other.substr(from, below(other.size() - from + 1)));
          break;
        }
        default:  // overwrite a byte with an interesting value
          if (!input.empty()) {
            const char interesting[] = {0, '\xff', '"', '\\', '{', '}', '[', ']', ':', ',', '\x80', '\xc3'};
            input[below(input.size())] = interesting[below(sizeof interesting)];
          }
      }
    }
    feed(input);
  }
  std::printf("%zu seeds and %ld mutations ran clean\n", seeds.size(), iterations);
  return 0;
}
