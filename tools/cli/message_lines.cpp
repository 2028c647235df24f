/*
 * Reads a burst of messages into one string, capped at kMostBurstBytes, then splits it into
 * messages one per line. Blank lines are dropped and at most kMostLines are kept. Both limits
 * raise LinesError.
 */
#include "tools/cli/message_lines.h"

#include <cstdio>
#include <memory>

namespace velna::cli {

// For example, "a\r\n\n  \nb" gives ["a", "b"]. A final line without a newline is kept, and
// non-blank lines keep their leading spaces.
std::vector<std::string> splitMessageLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // Checked before adding, so exactly kMostLines messages pass and one more fails.
    if (lines.size() == kMostLines) {
      throw LinesError("At most " + std::to_string(kMostLines) + " messages can be sent at a time.");
    }
    lines.emplace_back(line);
  }
  return lines;
}

std::vector<std::string> readMessageLines(const std::string& source) {
  const bool input = source == "-";
  // Standard input gets a deleter that does nothing, so it is never closed. A file opened here is
  // closed by fclose.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(input ? stdin : std::fopen(source.c_str(), "rb"),
                                                             input ? [](std::FILE*) { return 0; } : &std::fclose);
  const std::string name = input ? "standard input" : source;
  if (!file) throw LinesError("Could not read the messages from " + name + ".");
  std::string text;
  char chunk[65536];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get())) {
    // Checked before appending, so the text can reach exactly kMostBurstBytes but never more.
    if (text.size() + got > kMostBurstBytes) {
      throw LinesError("The messages from " + name + " are more than " + std::to_string(kMostBurstBytes) + " bytes.");
    }
    text.append(chunk, got);
  }
  // Tells a read error apart from the end of input, since fread returns 0 in both cases.
  if (std::ferror(file.get())) throw LinesError("Could not read the messages from " + name + ".");
  return splitMessageLines(text);
}

}  // namespace velna::cli
