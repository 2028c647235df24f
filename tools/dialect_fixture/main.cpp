// Writes the parsed blocks of a table of bodies, so the interface's tests of
// the composer's conversions read bodies back exactly as the core does.
//   velna-dialect-fixture FIXTURE INPUTS.jsonl ...  write FIXTURE anew from
//       the input lines ({body, format, mentions}), each once, parsed
//   velna-dialect-fixture --check FIXTURE             fail when an entry's
//       blocks differ from what the parser gives now
// scripts/gen-dialect-fixture runs both sides.
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/content/dialect.h"

namespace {

using Json = nlohmann::json;
using velna::core::MentionName;
using velna::core::TextFormat;

Json parsedBlocks(const Json& entry) {
  std::vector<MentionName> mentions;
  for (const Json& mention : entry.at("mentions")) {
    mentions.push_back({mention.at("id").get<std::string>(), mention.at("name").get<std::string>()});
  }
  const TextFormat format = entry.at("format").is_null() ? TextFormat::Plain : TextFormat::Markdown;
  return velna::core::toJson(velna::core::parseBody(entry.at("body").get<std::string>(), format, mentions));
}

// An entry's input alone, in the one spelling the interface looks it up by.
Json input(const Json& entry) {
  Json mentions = Json::array();
  for (const Json& mention : entry.value("mentions", Json::array())) {
    mentions.push_back({{"id", mention.at("id")}, {"name", mention.at("name")}});
  }
  const Json format = entry.value("format", Json(nullptr));
  return {{"body", entry.at("body")}, {"format", format.is_null() ? Json(nullptr) : Json("md")}, {"mentions", mentions}};
}

Json readJson(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  return Json::parse(file);
}

int check(const std::string& path) {
  int stale = 0;
  for (const Json& entry : readJson(path)) {
    if (entry.at("blocks") != parsedBlocks(entry)) {
      if (++stale <= 5) std::cerr << "stale: " << entry.at("body").dump() << "\n";
    }
  }
  if (stale == 0) return 0;
  std::cerr << stale << " entries differ from the parser; run scripts/gen-dialect-fixture\n";
  return 1;
}

int write(const std::string& path, const std::vector<std::string>& inputFiles) {
  std::vector<Json> entries;
  std::set<std::string> seen;
  const auto add = [&](const Json& entry) {
    Json kept = input(entry);
    if (!seen.insert(kept.dump()).second) return;
    kept["blocks"] = parsedBlocks(kept);
    entries.push_back(std::move(kept));
  };
  for (const std::string& inputFile : inputFiles) {
    std::ifstream lines(inputFile);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) add(Json::parse(line));
    }
  }
  std::ostringstream out;
  out << "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) out << entries[i].dump() << (i + 1 < entries.size() ? ",\n" : "\n");
  out << "]\n";
  std::ofstream(path) << out.str();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "--check") return check(args[1]);
    if (args.size() >= 2 && args[0] != "--check") return write(args[0], {args.begin() + 1, args.end()});
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  std::cerr << "usage: velna-dialect-fixture FIXTURE INPUTS.jsonl ... | --check FIXTURE\n";
  return 2;
}
