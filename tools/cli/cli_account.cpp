/*
 * Keeps a CliAccount as one JSON object in session.json inside the given folder. readAccount
 * answers nothing for a missing, unparsable or incomplete file. writeAccount writes
 * session.json.partial, syncs it and renames it into place, so the session file is either the old
 * one or the whole new one.
 */
#include "tools/cli/cli_account.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/json/json_fields.h"
#include "core/primitives/base64.h"
#include "core/store/sealed_record.h"

namespace velna::cli {

namespace {

std::filesystem::path fileIn(const std::filesystem::path& folder) { return folder / "session.json"; }

}  // namespace

std::optional<CliAccount> readAccount(const std::filesystem::path& folder) {
  std::ifstream file(fileIn(folder), std::ios::binary);
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Parsing with exceptions off yields a discarded value on bad text, which fails the object check
  // below.
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  CliAccount account;
  account.server = core::textField(record, "server");
  account.token = core::textField(record, "token");
  const auto user = record.find("user");
  // The user record must be an object with a non-empty text id.
  if (user == record.end() || !user->is_object() || core::textField(*user, "id").empty()) return std::nullopt;
  account.user = *user;
  auto key = core::base64Decode(core::textField(record, "pickle_key"));
  // The pickle key must decode as base64 to exactly kPickleKeySize bytes.
  if (account.server.empty() || account.token.empty() || !key || key->size() != core::kPickleKeySize) {
    return std::nullopt;
  }
  account.pickleKey = std::move(*key);
  return account;
}

bool writeAccount(const std::filesystem::path& folder, const CliAccount& account) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // owner_all leaves the folder readable only by its owner.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  if (error) throw AccountError("Could not use the data folder: " + error.message());
  // Checked before anything is written, so the return value tells whether this call created the
  // session.
  const bool first = !std::filesystem::exists(fileIn(folder));
  const nlohmann::json record{{"server", account.server},
                              {"token", account.token},
                              {"user", account.user},
                              {"pickle_key", core::base64Encode(account.pickleKey.view())}};
  const std::string text = record.dump();
  const std::filesystem::path partial = folder / "session.json.partial";
  // Mode 0600 keeps the file for the user only, and O_TRUNC discards a partial file left by an
  // earlier run.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw AccountError("Could not write the session file.");
  // A short write counts as a failure.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool kept = ::fsync(fd) == 0;
  ::close(fd);
  // The rename happens only after a full, synced write. On any failure the partial file is removed
  // and an existing session.json stays unchanged.
  if (!written || !kept || std::rename(partial.c_str(), fileIn(folder).c_str()) != 0) {
    std::filesystem::remove(partial, error);
    throw AccountError("Could not write the session file.");
  }
  return first;
}

}  // namespace velna::cli
