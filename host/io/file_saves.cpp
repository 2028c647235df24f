/*
 * Tracks saves in a table keyed by a random hex id and guarded by saves.mutex. beginSave opens the
 * hidden part file exclusively and registers it. writeSave appends each piece at the count written
 * so far. finishSave and abortSave first take the entry out of the table, so any later call with
 * that id is answered kSaveStopped. They then rename or unlink the part file. cleanSaveName turns
 * a suggested name into one file name.
 */
#include "host/io/file_saves.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "host/io/random_id.h"
#include "host/io/transfer_rules.h"

namespace velna::host {

namespace fs = std::filesystem;

namespace {

// -1 marks a character that is not a hex digit, which makes percentDecoded keep the '%' as it is.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" with two hex digits becomes the byte; anything else stays as it is.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex. "My%20photo" decodes to "My photo", while "%zz" or a
    // trailing "%4" is kept literally.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string wellFormed(std::string_view bytes) {
  // Decoding can produce bytes that are not UTF-8. g_utf8_make_valid replaces them with U+FFFD, so
  // the UTF-8 walks below only see valid text. For example, "%ff" becomes EF BF BD.
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

bool dropped(gunichar c) {
  // This drops C0 controls, DEL and the C1 range, plus the listed ASCII characters. The c < 0x80
  // test stops the char cast from matching a wider code point whose low byte equals one of them.
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  return c < 0x80 && std::string_view("\"*:<>?|").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
  // g_unichar_isspace also counts Unicode spaces such as U+00A0 and U+2003, so those are trimmed
  // at both ends as well.
  while (!text.empty() && g_unichar_isspace(g_utf8_get_char(text.data()))) {
    text.remove_prefix(static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data()));
  }
  while (!text.empty()) {
    const char* last = g_utf8_find_prev_char(text.data(), text.data() + text.size());
    if (last == nullptr || !g_unichar_isspace(g_utf8_get_char(last))) break;
    text.remove_suffix(static_cast<std::size_t>(text.data() + text.size() - last));
  }
  return text;
}

std::string failedWith(const std::system_error& error) {
  return withSystemText("Velna could not save the file: ", error.code().value());
}

// Takes the save out of the table; the caller owns it from then on.
SaveEntry takeEntry(Saves& saves, std::string_view id) {
  std::lock_guard lock(saves.mutex);
  const auto it = saves.entries.find(id);
  // An unknown id gets the same answer as a save that has already ended.
  if (it == saves.entries.end()) throw SaveError(std::string(kSaveStopped));
  // The node is extracted under the lock. The returned entry owns the descriptor, which is closed
  // when the caller's copy goes.
  return std::move(saves.entries.extract(it).mapped());
}

}  // namespace

std::string cleanSaveName(std::string_view suggested) {
  const std::string decoded = wellFormed(percentDecoded(suggested));
  // Decoding comes first, so "%2f" also counts as a separator. With no separator, npos + 1 wraps
  // to 0 and the whole text is kept; "a\\b\\c.txt" keeps "c.txt".
  const std::string_view lastPart = std::string_view(decoded).substr(decoded.find_last_of("/\\") + 1);
  std::string kept;
  for (const char* p = lastPart.data(); p < lastPart.data() + lastPart.size(); p = g_utf8_next_char(p)) {
    const char* next = g_utf8_next_char(p);
    if (!dropped(g_utf8_get_char(p))) kept.append(p, static_cast<std::size_t>(next - p));
  }
  std::string_view name = trimmed(kept);
  // Only the first run of full stops is removed, then spaces are trimmed again. For example, " .
  // .. x" trims to ". .. x", loses "." and ends as ".. x".
  name.remove_prefix(std::min(name.find_first_not_of('.'), name.size()));
  name = trimmed(name);
  return name.empty() ? std::string(kDefaultSaveName) : std::string(name);
}

fs::path partFilePath(const fs::path& target, std::string_view id) {
  return target.parent_path() / ("." + target.filename().string() + "." + std::string(id) + ".velna-part");
}

std::string beginSave(Saves& saves, const std::optional<fs::path>& target) {
  if (!target) throw SaveError(std::string(kCannotSaveThere));
  // A chosen folder rather than a file: save as "Velna file" in it.
  const fs::path finalPath = target->has_filename() ? *target : *target / kDefaultSaveName;
  const auto id = randomHexId();
  if (!id) throw SaveError(std::string(kCouldNotSave));
  SaveEntry entry{partFilePath(finalPath, *id), finalPath, {}, 0};
  // O_EXCL never opens a file that already exists. The mode 0666 is narrowed by the umask.
  entry.file = FileDescriptor(::open(entry.temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!entry.file.valid()) throw SaveError(withSystemText("Velna cannot save to that place: ", errno));
  // The lock is held only for the insert; the file is opened outside it.
  std::lock_guard lock(saves.mutex);
  saves.entries.emplace(*id, std::move(entry));
  return *id;
}

void writeSave(Saves& saves, std::string_view id, std::uint64_t offset, std::string_view bytes) {
  std::lock_guard lock(saves.mutex);
  const auto it = saves.entries.find(id);
  if (it == saves.entries.end()) throw SaveError(std::string(kSaveStopped));
  SaveEntry& entry = it->second;
  // Repeats and gaps are both refused without changing the entry. After 10 bytes, offsets 0 and 20
  // fail and offset 10 succeeds.
  if (offset != entry.written) throw SaveError(std::string(kOutOfOrder));
  // The limit is checked before writing, so an oversized piece writes nothing.
  if (!fitsFileLimit(entry.written, bytes.size())) throw SaveError(std::string(kTooLarge));
  try {
    // At the written count, not the file's end: a piece that failed half way
    // is written over by the next attempt.
    writeAllAt(entry.file.get(), bytes, entry.written);
  } catch (const std::system_error& error) {
    throw SaveError(failedWith(error));
  }
  // The count grows only after the whole piece is on disk, so a failed piece can be resent at the
  // same offset.
  entry.written += bytes.size();
}

void finishSave(Saves& saves, std::string_view id, double size) {
  // The entry is taken out before anything can fail, so even a failed finish ends the save.
  SaveEntry entry = takeEntry(saves, id);
  try {
    // size arrives as a double, so the count is compared as a double; any mismatch refuses the
    // file.
    if (static_cast<double>(entry.written) != size) throw SaveError(std::string(kSaveIncomplete));
    syncFile(entry.file.get());
    entry.file.close();
    // rename replaces an existing file at finalPath in one step.
    if (::rename(entry.temporaryPath.c_str(), entry.finalPath.c_str()) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
  } catch (const std::system_error& error) {
    ::unlink(entry.temporaryPath.c_str());
    // System failures become SaveError with the system's text. The next handler unlinks and
    // rethrows everything else, such as kSaveIncomplete, unchanged.
    throw SaveError(failedWith(error));
  } catch (...) {
    ::unlink(entry.temporaryPath.c_str());
    throw;
  }
}

void abortSave(Saves& saves, std::string_view id) {
  try {
    // takeEntry throws SaveError for an unknown id, which is caught below so that aborting never
    // fails.
    const SaveEntry entry = takeEntry(saves, id);
    ::unlink(entry.temporaryPath.c_str());
  } catch (const SaveError&) {
    // Unknown or already ended: nothing to undo.
  }
}

}  // namespace velna::host
