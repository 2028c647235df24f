// Where velna-cli keeps its session: the service, the token, the user record
// and the key that seals the local store, in one file readable by the user
// only. A plain file, not a keyring: for testing only.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::cli {

inline constexpr std::string_view kTestingOnlyNotice =
    "velna-cli keeps the session token in a plain file in its data folder. This store is for testing only.";

struct CliAccount {
  std::string server;
  std::string token;
  nlohmann::json user;  // has a text `id`
  core::SecretBytes pickleKey;
};

// The file could not be written; the text says why.
struct AccountError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Nothing when the folder holds no session or one that does not read.
std::optional<CliAccount> readAccount(const std::filesystem::path& folder);
// Replaces the folder's session; creates the folder for the user only.
// Answers whether there was no session file before. Raises AccountError.
bool writeAccount(const std::filesystem::path& folder, const CliAccount& account);

}  // namespace velna::cli
