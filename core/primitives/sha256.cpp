/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call or through a stream object
 * that owns a digest context. Any failing call, or a digest length other than 32, raises
 * CryptoError.
 */
#include "core/primitives/sha256.h"

#include <openssl/evp.h>

#include "core/primitives/crypto_error.h"

namespace velna::core {

Sha256Digest sha256(ByteView data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw CryptoError("SHA-256 failed");
  }
  return digest;
}

struct Sha256Stream::Context {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256Stream::Sha256Stream() : context_(new Context) {
  // The destructor does not run when a constructor throws, so the context is deleted here before
  // throwing.
  if (context_->digest == nullptr || EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) != 1) {
    delete context_;
    throw CryptoError("SHA-256 failed");
  }
}

Sha256Stream::~Sha256Stream() { delete context_; }

void Sha256Stream::update(ByteView piece) {
  if (EVP_DigestUpdate(context_->digest, piece.data(), piece.size()) != 1) throw CryptoError("SHA-256 failed");
}

// Finalizing leaves the context unusable for further updates, which is why the header allows
// finish only once.
Sha256Digest Sha256Stream::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->digest, digest.data(), &length) != 1 || length != digest.size()) {
    throw CryptoError("SHA-256 failed");
  }
  return digest;
}

}  // namespace velna::core
