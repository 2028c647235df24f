// The endpoint catalogue (endpoints.def) as data: the rows, their ids, and
// one reader of a row's texts, used both to check every row while compiling
// and to build each request.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/web/address.h"

namespace velna::core {

enum class Verb { Get, Post, Put, Patch, Delete };

constexpr std::string_view verbName(Verb verb) {
  constexpr std::array<std::string_view, 5> kNames{"GET", "POST", "PUT", "PATCH", "DELETE"};
  return kNames[static_cast<std::size_t>(verb)];
}

struct EndpointRow {
  std::string_view name;
  Verb verb;
  std::string_view path;
  std::string_view body;
  std::string_view query;
  bool byHand;  // the operation is written out in api_client.cpp
};

inline constexpr EndpointRow kEndpoints[] = {
#define VELNA_ENDPOINT(name, verb, path, body, query) {#name, Verb::verb, path, body, query, false},
#define VELNA_ENDPOINT_BY_HAND(name, verb, path, body, query) {#name, Verb::verb, path, body, query, true},
#include "core/api/endpoints.def"
#undef VELNA_ENDPOINT
#undef VELNA_ENDPOINT_BY_HAND
};

enum class EndpointId : std::size_t {
#define VELNA_ENDPOINT(name, ...) name,
#define VELNA_ENDPOINT_BY_HAND(name, ...) name,
#include "core/api/endpoints.def"
#undef VELNA_ENDPOINT
#undef VELNA_ENDPOINT_BY_HAND
};

constexpr const EndpointRow& endpointRow(EndpointId id) { return kEndpoints[static_cast<std::size_t>(id)]; }

enum class Rewrite { None, Encoded, Digits, Trim, OrNull };
enum class EntryKind { Argument, Whole, Default, Flag, Constant };

// One entry of a body or query text (the syntax is described in endpoints.def).
struct Entry {
  std::string_view name;
  EntryKind kind = EntryKind::Argument;
  std::string_view value;  // JSON text of a constant, a default, or what a flag sends
  std::string_view when;   // a constant is sent only when this argument is given
  Rewrite rewrite = Rewrite::None;
  bool optional = false;   // callers may leave it off the end of the call
  constexpr bool takesArgument() const { return kind != EntryKind::Constant; }
};

// A literal piece of a path, or one of its arguments.
struct PathPiece {
  std::string_view text;  // the literal, or the argument's name
  bool argument = false;
  Rewrite rewrite = Rewrite::None;
};

// Raised for a malformed row. Rows are read while compiling, where raising
// makes the build fail at the row.
struct BadEndpointRow {
  std::string_view problem;
};

namespace endpoint_text {

constexpr bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr std::size_t nameLength(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size() && isNameChar(text[length])) ++length;
  if (length == 0) throw BadEndpointRow{"an entry without a name"};
  return length;
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The JSON values the table uses: true, false, null, whole numbers, and
// strings without escapes.
constexpr std::string_view checkedValue(std::string_view value) {
  if (value == "true" || value == "false" || value == "null") return value;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    for (char c : value.substr(1, value.size() - 2)) {
      if (c == '"' || c == '\\') throw BadEndpointRow{"a string value with an escape"};
    }
    return value;
  }
  if (value.empty()) throw BadEndpointRow{"an empty value"};
  for (std::size_t i = value.front() == '-' ? 1 : 0; i < value.size(); ++i) {
    if (!isDigit(value[i])) throw BadEndpointRow{"a value that is not JSON"};
  }
  return value;
}

constexpr Entry readEntry(std::string_view token) {
  Entry entry;
  if (token == "*") {
    entry.name = token;
    entry.kind = EntryKind::Whole;
    return entry;
  }
  entry.name = token.substr(0, nameLength(token));
  const std::string_view rest = token.substr(entry.name.size());
  if (rest.empty()) return entry;
  const std::string_view tail = rest.substr(1);
  switch (rest.front()) {
    case '?':
      if (!tail.empty()) throw BadEndpointRow{"text after ?"};
      entry.optional = true;
      return entry;
    case '|':
      entry.kind = EntryKind::Default;
      entry.value = checkedValue(tail);
      entry.optional = true;
      return entry;
    case '!':
      entry.kind = EntryKind::Flag;
      entry.value = checkedValue(tail);
      entry.optional = true;
      return entry;
    case '=': {
      entry.kind = EntryKind::Constant;
      const std::size_t question = tail.rfind('?');
      entry.value = checkedValue(tail.substr(0, question));
      if (question != std::string_view::npos) entry.when = tail.substr(question + 1);
      return entry;
    }
    case ':':
      if (tail == "trim") {
        entry.rewrite = Rewrite::Trim;
      } else if (tail == "orNull") {
        entry.rewrite = Rewrite::OrNull;
      } else {
        throw BadEndpointRow{"an unknown rewrite of a body or query entry"};
      }
      return entry;
    default:
      throw BadEndpointRow{"an entry that cannot be read"};
  }
}

}  // namespace endpoint_text

// Calls `visit` with each entry of a body or query text, in order.
template <class Visit>
constexpr void forEachEntry(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) visit(endpoint_text::readEntry(text.substr(start, end - start)));
    start = end + 1;
  }
}

// Calls `visit` with each literal piece and argument of a path, in order.
template <class Visit>
constexpr void forEachPathPiece(std::string_view path, Visit visit) {
  if (!path.starts_with('/')) throw BadEndpointRow{"a path that does not start with /"};
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t open = std::min(path.find('{', start), path.size());
    if (open > start) {
      PathPiece literal;
      literal.text = path.substr(start, open - start);
      visit(literal);
    }
    if (open == path.size()) return;
    const std::size_t close = path.find('}', open);
    if (close == std::string_view::npos) throw BadEndpointRow{"a { without }"};
    const std::string_view inside = path.substr(open + 1, close - open - 1);
    PathPiece piece;
    piece.text = inside.substr(0, endpoint_text::nameLength(inside));
    piece.argument = true;
    const std::string_view rewrite = inside.substr(piece.text.size());
    if (rewrite == ":encoded") {
      piece.rewrite = Rewrite::Encoded;
    } else if (rewrite == ":digits") {
      piece.rewrite = Rewrite::Digits;
    } else if (!rewrite.empty()) {
      throw BadEndpointRow{"an unknown rewrite of a path argument"};
    }
    visit(piece);
    start = close + 1;
  }
}

// How an operation is called: its path's arguments first, then the body's,
// then the query's.
struct EndpointShape {
  std::size_t pathArguments = 0;
  std::size_t arguments = 0;
  std::size_t required = 0;
};

// The shape of a row, checking the row on the way.
constexpr EndpointShape shapeOf(const EndpointRow& row) {
  EndpointShape shape;
  forEachPathPiece(row.path, [&](const PathPiece& piece) {
    if (piece.argument) ++shape.pathArguments;
  });
  shape.arguments = shape.required = shape.pathArguments;

  std::array<std::string_view, 16> names{};
  std::size_t named = 0;
  bool optionalSeen = false;
  auto count = [&](const Entry& entry) {
    if (!entry.when.empty()) {
      bool known = false;
      for (std::size_t i = 0; i < named; ++i) known = known || names[i] == entry.when;
      if (!known) throw BadEndpointRow{"a condition that names no earlier argument"};
    }
    if (!entry.takesArgument()) return;
    if (named == names.size()) throw BadEndpointRow{"too many arguments"};
    names[named++] = entry.name;
    ++shape.arguments;
    if (entry.optional) {
      optionalSeen = true;
    } else if (optionalSeen) {
      throw BadEndpointRow{"a required argument after an optional one"};
    } else {
      ++shape.required;
    }
  };
  std::size_t bodyEntries = 0;
  bool whole = false;
  forEachEntry(row.body, [&](const Entry& entry) {
    ++bodyEntries;
    whole = whole || entry.kind == EntryKind::Whole;
    count(entry);
  });
  if (whole && bodyEntries > 1) throw BadEndpointRow{"* with other body entries"};
  forEachEntry(row.query, [&](const Entry& entry) {
    if (entry.kind == EntryKind::Whole) throw BadEndpointRow{"* in a query"};
    count(entry);
  });
  return shape;
}

constexpr bool everyRowReads() {
  for (const auto& row : kEndpoints) shapeOf(row);
  return true;
}
static_assert(everyRowReads());

// A path argument that would not stay one segment of the path (see
// isPathSegment; an encoded or digits-only argument must not come out empty
// or as a dot segment). Raised before anything is sent.
struct PathSegmentError : std::invalid_argument {
  PathSegmentError() : std::invalid_argument("That id cannot be part of a service address.") {}
};

// What an operation sends, built from its row and its arguments (missing
// trailing arguments count as not given). Raises PathSegmentError.
struct EndpointRequest {
  std::string method;
  std::string path;  // with the arguments inserted
  Arg body;
  Query query;
};

EndpointRequest buildEndpointRequest(const EndpointRow& row, std::span<const Arg> arguments);

}  // namespace velna::core
