/*
 * Derives key material with HKDF over SHA-256 by fetching OpenSSL's HKDF implementation and
 * handing it the digest, key, salt and info as a parameter list. The length is checked before any
 * library call, and every library failure becomes a CryptoError.
 */
#include "core/primitives/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <vector>

#include "core/primitives/crypto_error.h"

namespace velna::core {

namespace {
// One deleter serves both handle types, so each unique_ptr frees its object through the matching
// OpenSSL call.
struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

OSSL_PARAM octets(const char* name, ByteView bytes) {
  // OpenSSL only reads these; the cast is its API's.
  return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
}
}  // namespace

SecretBytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length) {
  // HKDF can expand to at most 255 blocks of the 32-byte SHA-256 output, so 8160 is accepted and
  // 8161 is not.
  if (length == 0 || length > 255 * 32) throw CryptoError("HKDF output length is out of range.");
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
  if (!kdf) throw CryptoError("HKDF is not available.");
  std::unique_ptr<EVP_KDF_CTX, KdfFree> context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) throw CryptoError("HKDF is not available.");

  // This is a writable array because the constructor takes a non-const pointer; the size 0 lets
  // OpenSSL take the length from the terminator.
  char digest[] = "SHA256";
  std::vector<OSSL_PARAM> params;
  params.push_back(OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0));
  params.push_back(octets(OSSL_KDF_PARAM_KEY, inputKey));
  // Absent and empty salt or info are the same in HKDF; OpenSSL is only
  // given the non-empty ones.
  if (!salt.empty()) params.push_back(octets(OSSL_KDF_PARAM_SALT, salt));
  if (!info.empty()) params.push_back(octets(OSSL_KDF_PARAM_INFO, info));
  params.push_back(OSSL_PARAM_construct_end());

  SecretBytes output(length);
  if (EVP_KDF_derive(context.get(), output.data(), output.size(), params.data()) != 1) {
    throw CryptoError("HKDF failed.");
  }
  return output;
}

}  // namespace velna::core
