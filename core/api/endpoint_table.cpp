/*
 * Turns one endpoint row and the caller's positional arguments into an EndpointRequest: a method,
 * a path with the arguments inserted, an optional JSON body and query pairs. A single Arguments
 * cursor is drawn from in the order shapeOf counts: the path pieces first, then the body entries,
 * then the query entries. Each path argument must stay one segment or be rewritten into one;
 * otherwise PathSegmentError is raised before any request exists. Body entries are collected into
 * one object, unless the row's body is a single * entry, which sends its argument as the whole
 * body.
 */
#include "core/api/endpoint_table.h"

#include <utility>
#include <vector>

#include "core/web/path_segment.h"

namespace velna::core {

namespace {

// White space as the web platform trims it, in UTF-8.
constexpr std::string_view kBlanks[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};

// Passes over kBlanks repeat until a whole pass removes nothing, because a blank listed earlier
// can sit behind one listed later. For " \t a " the first pass leaves "\t a" and the second leaves
// "a". Empty or all-blank input gives an empty string.
std::string trimBlanks(std::string_view text) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const auto blank : kBlanks) {
      if (text.starts_with(blank)) {
        text.remove_prefix(blank.size());
        trimmed = true;
      }
      if (text.ends_with(blank)) {
        text.remove_suffix(blank.size());
        trimmed = true;
      }
    }
  }
  return std::string(text);
}

// Keeps only ASCII digits, so "+44 (0) 7700-900 123" becomes "4407700900123". Text without digits
// gives an empty string.
std::string digitsOf(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

// Trim changes strings only and leaves other JSON as it is. OrNull turns a missing argument or an
// empty string into JSON null, so setPhonePin("1234", "") sends recovery_email as null. Every
// other rewrite passes the value through unchanged here.
Arg rewritten(Rewrite rewrite, const Arg& value) {
  switch (rewrite) {
    case Rewrite::Trim:
      if (value && value->is_string()) return Json(trimBlanks(value->get_ref<const std::string&>()));
      return value;
    case Rewrite::OrNull:
      if (!value || (value->is_string() && value->get_ref<const std::string&>().empty())) return Json(nullptr);
      return value;
    default:
      return value;
  }
}

// Hands out the arguments in order, remembering which names were given.
class Arguments {
 public:
  explicit Arguments(std::span<const Arg> values) : values_(values) {}

  // Reading past the supplied arguments yields nullopt, which is how missing trailing arguments
  // count as not given. The position still advances, so every later entry also sees nullopt.
  Arg next(std::string_view name) {
    Arg value = position_ < values_.size() ? values_[position_] : std::nullopt;
    ++position_;
    // Only names that actually got a value are remembered. The names are views into the row's
    // texts, so the row must outlive this object.
    if (value) given_.push_back(name);
    return value;
  }
  bool given(std::string_view name) const {
    return std::find(given_.begin(), given_.end(), name) != given_.end();
  }

 private:
  std::span<const Arg> values_;
  std::size_t position_ = 0;
  std::vector<std::string_view> given_;
};

// A Constant consumes no argument. It is sent only when its `when` argument was given earlier;
// shapeOf requires `when` to name an earlier argument.
Arg valueOf(const Entry& entry, Arguments& arguments) {
  if (entry.kind == EntryKind::Constant) {
    if (!entry.when.empty() && !arguments.given(entry.when)) return std::nullopt;
    return Json::parse(entry.value);
  }
  Arg value = arguments.next(entry.name);
  switch (entry.kind) {
    case EntryKind::Default:
      // A Default falls back to its own JSON when the caller gave nothing.
      return value ? value : Json::parse(entry.value);
    case EntryKind::Flag:
      // A Flag sends its stored value only for exactly JSON true. Given false, or nothing, it
      // sends nothing, so reminders(false) adds no query entry.
      return value && *value == Json(true) ? Arg(Json::parse(entry.value)) : std::nullopt;
    default:
      return rewritten(entry.rewrite, value);
  }
}

}  // namespace

EndpointRequest buildEndpointRequest(const EndpointRow& row, std::span<const Arg> values) {
  EndpointRequest request{std::string(verbName(row.verb)), {}, std::nullopt, {}};
  Arguments arguments(values);

  forEachPathPiece(row.path, [&](const PathPiece& piece) {
    if (!piece.argument) {
      request.path += piece.text;
      return;
    }
    // A missing path argument makes value() throw, since path arguments are all required.
    const std::string text = textForm(arguments.next(piece.text).value());
    if (piece.rewrite == Rewrite::None) {
      // An unrewritten argument must already be a valid segment; it is inserted as is.
      if (!isPathSegment(text)) throw PathSegmentError();
      request.path += text;
      return;
    }
    const std::string rewritten = piece.rewrite == Rewrite::Encoded ? encodeComponent(text) : digitsOf(text);
    // Encoding leaves dots alone, and digits may be none at all.
    if (rewritten.empty() || rewritten == "." || rewritten == "..") throw PathSegmentError();
    request.path += rewritten;
  });

  Json fields = Json::object();
  // onlyOptional stays true only while every entry is an optional plain Argument. A Default, Flag
  // or Constant makes the body always sent: clearChat("c1") still sends {"delete": false}.
  bool onlyOptional = true;
  bool whole = false;
  forEachEntry(row.body, [&](const Entry& entry) {
    Arg value = valueOf(entry, arguments);
    // A * entry sends its argument itself, and no body at all when that argument is missing.
    if (entry.kind == EntryKind::Whole) {
      whole = true;
      request.body = std::move(value);
      return;
    }
    onlyOptional = onlyOptional && entry.kind == EntryKind::Argument && entry.optional;
    if (value) fields[std::string(entry.name)] = std::move(*value);
  });
  // A body of optional entries only is sent when one of them is given.
  if (!row.body.empty() && !whole && !(onlyOptional && fields.empty())) request.body = std::move(fields);

  forEachEntry(row.query, [&](const Entry& entry) {
    // Every query entry is recorded in row order, with nullopt where no value results.
    request.query.emplace_back(std::string(entry.name), valueOf(entry, arguments));
  });
  return request;
}

}  // namespace velna::core
