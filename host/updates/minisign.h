// Minisign signatures (Ed25519 over libsodium): the update file is installed
// only when the key compiled into the program signed it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velna::host {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the file's BLAKE2b-512 is signed; "Ed": the file itself
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};  // over the signature and the trusted comment
};

// A public key from the text of a public-key file, or from that text in
// Base64 (how the program carries it). Nothing when it is not one.
std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text);

// A signature from the text of a signature file, or from that text in
// Base64 (how release manifests carry it). Nothing when it is not one.
std::optional<MinisignSignature> parseMinisignSignature(std::string_view text);

// True when `file` is signed by `key`: the key ids match, the file's
// signature holds, and so does the signature over the trusted comment.
// Raises std::runtime_error when the file cannot be read.
bool verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                    const std::filesystem::path& file);

}  // namespace velna::host
