// The proof key of a provider sign-in (PKCE, method S256).
#pragma once

#include <string>
#include <string_view>

namespace velna::core {

struct PkcePair {
  std::string verifier;   // 48 random bytes, base64url without padding
  std::string challenge;  // base64url without padding of SHA-256(verifier)
};

PkcePair makePkcePair();
std::string pkceChallenge(std::string_view verifier);

}  // namespace velna::core
