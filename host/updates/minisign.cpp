/*
 * Parses minisign public keys and signatures and checks a file against them with libsodium's
 * Ed25519 and BLAKE2b. Both parsers accept the tool's text or that whole text in Base64. They
 * split it into lines, decode the Base64 payload line and copy fixed-size fields into the structs.
 * verifyMinisign checks the signature over the file's BLAKE2b-512 hash or over its raw bytes, then
 * the global signature that binds the trusted comment. Each public entry point first makes sure
 * libsodium is initialised.
 */
#include "host/updates/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace velna::host {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// A file signed without prehashing is read whole to be checked.
constexpr std::uintmax_t kWholeFileLimit = 1ull << 30;

std::optional<std::string> fromBase64(std::string_view text) {
  // Base64 yields at most 3 bytes per 4 characters, plus slack. For example, 56 characters reserve
  // 45 bytes, and the string is then cut to the decoded length.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  // Spaces and line breaks are skipped, so a wrapped Base64 block still decodes. Any other invalid
  // character fails the decode.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Lines that end in CRLF come out without the carriage return, and a trailing newline adds no
    // empty last line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The file's text as given, or decoded from Base64 when it is not plain.
std::optional<std::string> fileText(std::string_view text) {
  // Plain text must start with the untrusted-comment prefix. Anything else is tried as Base64 and
  // must decode to text with that prefix.
  if (text.starts_with(kUntrusted)) return std::string(text);
  auto decoded = fromBase64(text);
  if (!decoded || !std::string_view(*decoded).starts_with(kUntrusted)) return std::nullopt;
  return decoded;
}

// Every call passes exactly N bytes, sliced from a buffer whose length was already checked.
template <std::size_t N>
void copyInto(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

bool initSodium() {
  // The function-local static runs sodium_init once, thread-safely, and remembers whether it
  // failed.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text) {
  if (!initSodium()) return std::nullopt;
  const auto file = fileText(text);
  if (!file) return std::nullopt;
  const auto parts = lines(*file);
  if (parts.size() < 2) return std::nullopt;
  const auto raw = fromBase64(parts[1]);
  // A key payload is 42 bytes: two algorithm bytes, an 8-byte key id and a 32-byte Ed25519 key.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::nullopt;
  MinisignPublicKey key;
  copyInto(key.keyId, std::string_view(*raw).substr(2, 8));
  copyInto(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::optional<MinisignSignature> parseMinisignSignature(std::string_view text) {
  if (!initSodium()) return std::nullopt;
  const auto file = fileText(text);
  if (!file) return std::nullopt;
  const auto parts = lines(*file);
  // The expected lines are the untrusted comment, the signature payload, the trusted comment and
  // the global signature, in that order.
  if (parts.size() < 4 || !parts[2].starts_with(kTrusted)) return std::nullopt;
  const auto raw = fromBase64(parts[1]);
  const auto global = fromBase64(parts[3]);
  // 74 bytes = 2 algorithm bytes + 8-byte key id + 64-byte signature. The global signature is 64
  // bytes on its own.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return std::nullopt;
  MinisignSignature signature;
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm == "Ed") {
    signature.prehashed = false;
  } else {
    return std::nullopt;
  }
  copyInto(signature.keyId, std::string_view(*raw).substr(2, 8));
  copyInto(signature.signature, std::string_view(*raw).substr(10, 64));
  signature.trustedComment = std::string(parts[2].substr(kTrusted.size()));
  copyInto(signature.globalSignature, *global);
  return signature;
}

bool verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                    const std::filesystem::path& file) {
  if (!initSodium()) throw std::runtime_error("the signature library could not start");
  // A key id mismatch returns false before the file is even opened.
  if (key.keyId != signature.keyId) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("the update file could not be read");
  std::vector<unsigned char> message;
  if (signature.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 20);
    // The file is read in 1 MiB blocks, and gcount gives the length of the short last read. A file
    // of 3 MiB plus 3 bytes hashes as four updates.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(in.gcount()));
    }
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  } else {
    // A signature over the raw bytes needs the whole file in memory, so files above 1 GiB are
    // refused without reading them.
    if (std::filesystem::file_size(file) > kWholeFileLimit) return false;
    message.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Reaching the end sets eof and fail, which are expected. Only bad means a real read error.
  if (in.bad()) throw std::runtime_error("the update file could not be read");
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0) {
    return false;
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment's text, so
  // changing the comment alone fails here.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  return crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(),
                                     key.key.data()) == 0;
}

}  // namespace velna::host
