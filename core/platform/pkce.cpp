/*
 * Builds the S256 proof-key pair of a provider sign-in: a random verifier in base64url, and its
 * challenge, which is the base64url SHA-256 of the verifier's encoded text rather than of the raw
 * random bytes.
 */
#include "core/platform/pkce.h"

#include "core/primitives/base64.h"
#include "core/primitives/random.h"
#include "core/primitives/sha256.h"

namespace velna::core {

namespace {
constexpr std::size_t kVerifierBytes = 48;
}

std::string pkceChallenge(std::string_view verifier) {
  const Sha256Digest digest = sha256(asBytes(verifier));
  return base64UrlEncode(digest);
}

PkcePair makePkcePair() {
  const SecretBytes secret = randomSecret(kVerifierBytes);
  PkcePair pair;
  pair.verifier = base64UrlEncode(secret.view());
  pair.challenge = pkceChallenge(pair.verifier);
  return pair;
}

}  // namespace velna::core
