/*
 * Wraps OpenSSL's EVP AES-256-GCM to seal and open whole messages, and to decrypt a message piece
 * by piece. A sealed message is the ciphertext followed by the tag. start builds a context for a
 * key, IV and direction, and update feeds data in int-sized pieces. AesGcmStreamOpener keeps one
 * context and reuses its key across messages: begin sets the IV and additional data, update
 * decrypts, and finish checks the tag. Plaintext from update must not be used until finish
 * succeeds.
 */
#include "core/primitives/aes_gcm.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "core/primitives/crypto_error.h"

namespace velna::core {

namespace {

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// EVP takes int lengths; longer inputs go through in pieces.
bool update(EVP_CIPHER_CTX* context, std::uint8_t* out, ByteView in) {
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t left = in.size() - done;
    // At most INT_MAX / 2 bytes per call, so a 2.5 GiB input takes three calls. GCM writes as many
    // bytes as it reads, which keeps out + done aligned with the input.
    const int chunk = left > (INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(left);
    int written = 0;
    // A null out feeds additional data, which is authenticated but not encrypted.
    if (EVP_CipherUpdate(context, out ? out + done : nullptr, &written, in.data() + done, chunk) != 1) return false;
    done += static_cast<std::size_t>(chunk);
  }
  return true;
}

Cipher start(const SecretBytes& key, ByteView iv, bool encrypt) {
  Cipher context(EVP_CIPHER_CTX_new());
  if (!context) return nullptr;
  const int mode = encrypt ? 1 : 0;
  // The cipher is chosen first without key or IV so the IV length can be set before both are
  // installed.
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, mode) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data(), mode) != 1) {
    return nullptr;
  }
  return context;
}

}  // namespace

Bytes aesGcmSeal(const SecretBytes& key, ByteView iv, ByteView plaintext, ByteView additionalData) {
  if (key.size() != kAesGcmKeySize) throw CryptoError("An AES-256-GCM key must be 32 bytes.");
  if (iv.size() != kAesGcmIvSize) throw CryptoError("An AES-GCM IV must be 12 bytes.");
  Cipher context = start(key, iv, true);
  // The ciphertext has the plaintext's length, with the tag appended after it.
  Bytes sealed(plaintext.size() + kAesGcmTagSize);
  std::uint8_t finalBlock[16];  // GCM writes nothing here; OpenSSL wants a buffer
  int tail = 0;
  if (!context || !update(context.get(), nullptr, additionalData) ||
      !update(context.get(), sealed.data(), plaintext) ||
      EVP_EncryptFinal_ex(context.get(), finalBlock, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagSize),
                          sealed.data() + plaintext.size()) != 1) {
    throw CryptoError("AES-GCM encryption failed.");
  }
  return sealed;
}

bool aesGcmOpenInto(const SecretBytes& key, ByteView iv, ByteView sealed, ByteView additionalData,
                    std::uint8_t* out) {
  // Wrong key or IV sizes, or input shorter than a tag, fail before out is touched.
  if (key.size() != kAesGcmKeySize || iv.size() != kAesGcmIvSize || sealed.size() < kAesGcmTagSize) return false;
  const std::size_t length = sealed.size() - kAesGcmTagSize;
  Cipher context = start(key, iv, false);
  if (!context) return false;
  // The tag is only read, but OpenSSL's control call takes a mutable pointer.
  std::uint8_t tag[kAesGcmTagSize];
  // The last kAesGcmTagSize bytes of sealed are the tag; everything before them is ciphertext.
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(length), sealed.end(), tag);
  std::uint8_t finalBlock[16];
  int tail = 0;
  if (!update(context.get(), nullptr, additionalData) || !update(context.get(), out, sealed.first(length)) ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(context.get(), finalBlock, &tail) != 1) {
    // GCM writes plaintext before the tag is checked: none of it may be used.
    wipe(out, length);
    return false;
  }
  return true;
}

std::optional<SecretBytes> aesGcmOpen(const SecretBytes& key, ByteView iv, ByteView sealed,
                                      ByteView additionalData) {
  if (sealed.size() < kAesGcmTagSize) return std::nullopt;
  // aesGcmOpenInto fills this buffer; on failure the buffer is dropped and no plaintext is
  // returned.
  SecretBytes plaintext = SecretBytes::forOverwrite(sealed.size() - kAesGcmTagSize);
  if (!aesGcmOpenInto(key, iv, sealed, additionalData, plaintext.data())) return std::nullopt;
  return plaintext;
}

struct AesGcmStreamOpener::Context {
  Cipher cipher;
};

AesGcmStreamOpener::AesGcmStreamOpener(const SecretBytes& key) {
  if (key.size() != kAesGcmKeySize) return;
  const std::uint8_t noIv[kAesGcmIvSize] = {};
  // The zero IV only lets start install the key; begin sets the real IV before any data. A wrong
  // key size or failed setup leaves context_ null, so every later call returns false.
  if (Cipher cipher = start(key, ByteView(noIv, sizeof noIv), false)) context_ = new Context{std::move(cipher)};
}

// The cipher context holds the expanded key; EVP_CIPHER_CTX_free wipes it.
AesGcmStreamOpener::~AesGcmStreamOpener() { delete context_; }

// Needed before update for each message, since the additional data must go in before any
// ciphertext.
bool AesGcmStreamOpener::begin(ByteView iv, ByteView additionalData) {
  // A new IV on the same context keeps the key schedule and restarts GHASH.
  return context_ != nullptr && iv.size() == kAesGcmIvSize &&
         EVP_DecryptInit_ex(context_->cipher.get(), nullptr, nullptr, nullptr, iv.data()) == 1 &&
         velna::core::update(context_->cipher.get(), nullptr, additionalData);
}

// Nothing here wipes out on a later tag failure; its bytes are usable only after finish returns
// true.
bool AesGcmStreamOpener::update(ByteView ciphertext, std::uint8_t* out) {
  return context_ != nullptr && velna::core::update(context_->cipher.get(), out, ciphertext);
}

bool AesGcmStreamOpener::finish(ByteView tag) {
  if (context_ == nullptr || tag.size() != kAesGcmTagSize) return false;
  std::uint8_t copy[kAesGcmTagSize];
  // Copied because the control call takes a mutable pointer.
  std::copy(tag.begin(), tag.end(), copy);
  std::uint8_t finalBlock[16];
  int tail = 0;
  // The tag is installed, then checked by the final call; false means the whole message's
  // plaintext must be discarded.
  return EVP_CIPHER_CTX_ctrl(context_->cipher.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagSize), copy) ==
             1 &&
         EVP_DecryptFinal_ex(context_->cipher.get(), finalBlock, &tail) == 1;
}

}  // namespace velna::core
