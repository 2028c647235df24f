/*
 * Checks the primitives against published known answers and against their own refusal rules. HKDF,
 * AES-GCM, SHA-256 and Base64 are compared with RFC or NIST vectors written as hex. They are then
 * fed altered, truncated or mis-sized inputs, which must be refused by a thrown CryptoError or an
 * empty result, as each function's contract says. Smaller cases cover the move and wipe behavior
 * of SecretBytes and the lengths and spread of the random source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/primitives/aes_gcm.h"
#include "core/primitives/base64.h"
#include "core/primitives/hkdf.h"
#include "core/primitives/random.h"
#include "core/primitives/secret_bytes.h"
#include "core/primitives/sha256.h"

namespace velna::core {
namespace {

// Reads two hex digits per byte; a trailing odd digit is dropped, and a non-hex digit makes stoi
// throw.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Gives consecutive bytes from `from`, wrapping at 256: run(0xf0, 10) gives f0 through f9.
Bytes run(std::uint8_t from, std::size_t count) {
  Bytes out(count);
  std::iota(out.begin(), out.end(), from);
  return out;
}

// Copies a view into a vector so EXPECT_EQ can compare and print it.
Bytes toBytes(ByteView view) { return {view.begin(), view.end()}; }

struct HkdfCase {
  const char* name;
  Bytes inputKey, salt, info;
  std::size_t length;
  const char* expected;
};

// RFC 5869, appendix A, the three SHA-256 cases.
TEST(Hkdf, Rfc5869Vectors) {
  // The third case passes empty salt and info, which hkdfSha256 leaves out of the parameter list,
  // so it checks that leaving them out matches the RFC's defaults.
  const HkdfCase cases[] = {
      {"A.1 basic", Bytes(22, 0x0b), run(0x00, 13), run(0xf0, 10), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"A.2 long inputs", run(0x00, 80), run(0x60, 80), run(0xb0, 80), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
       "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
       "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"A.3 empty salt and info", Bytes(22, 0x0b), {}, {}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toBytes(hkdfSha256(c.inputKey, c.salt, c.info, c.length).view()), hex(c.expected)) << c.name;
  }
}

TEST(Hkdf, RefusesLengthsOutsideTheRfcRange) {
  // Zero and 8161 bytes throw, while exactly 8160 bytes, the upper bound, is derived in full.
  EXPECT_THROW(hkdfSha256(Bytes(32, 1), {}, {}, 0), CryptoError);
  EXPECT_THROW(hkdfSha256(Bytes(32, 1), {}, {}, 255 * 32 + 1), CryptoError);
  EXPECT_EQ(hkdfSha256(Bytes(32, 1), {}, {}, 255 * 32).size(), 255u * 32);
}

struct GcmCase {
  const char* name;
  const char *key, *iv, *aad, *plaintext, *ciphertext, *tag;
};

// The AES-256 known-answer cases 13 to 16 of the GCM paper by McGrew and
// Viega, as NIST publishes them for GCM.
const GcmCase kGcmCases[] = {
    {"13 empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
     "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"14 one block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"15 four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", "",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"16 additional data", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(AesGcm, NistVectorsSealAndOpen) {
  for (const auto& c : kGcmCases) {
    // The vectors keep ciphertext and tag apart, so the tag is appended to match the sealed layout
    // of ciphertext then tag.
    const auto key = SecretBytes::copyOf(hex(c.key));
    Bytes expected = hex(c.ciphertext);
    const Bytes tag = hex(c.tag);
    expected.insert(expected.end(), tag.begin(), tag.end());
    EXPECT_EQ(aesGcmSeal(key, hex(c.iv), hex(c.plaintext), hex(c.aad)), expected) << c.name;
    const auto opened = aesGcmOpen(key, hex(c.iv), expected, hex(c.aad));
    ASSERT_TRUE(opened) << c.name;
    EXPECT_EQ(toBytes(opened->view()), hex(c.plaintext)) << c.name;
  }
}

TEST(AesGcm, AnyChangeMakesOpeningFail) {
  // Case 16 is chosen because it has additional data, so every input to an opening can be altered.
  const auto& c = kGcmCases[3];
  const auto key = SecretBytes::copyOf(hex(c.key));
  Bytes sealed = hex(c.ciphertext);
  const Bytes tag = hex(c.tag);
  sealed.insert(sealed.end(), tag.begin(), tag.end());
  const Bytes iv = hex(c.iv), aad = hex(c.aad);

  struct Change {
    const char* name;
    Bytes key, iv, sealed, aad;
  };
  // Takes the bytes by value and flips the lowest bit of one byte, leaving the caller's copy
  // untouched.
  auto flip = [](Bytes bytes, std::size_t at) {
    bytes[at] ^= 1;
    return bytes;
  };
  const Bytes keyBytes = hex(c.key);
  const Change changes[] = {
      {"key", flip(keyBytes, 0), iv, sealed, aad},
      {"iv", keyBytes, flip(iv, 11), sealed, aad},
      {"ciphertext", keyBytes, iv, flip(sealed, 0), aad},
      {"tag", keyBytes, iv, flip(sealed, sealed.size() - 1), aad},
      {"additional data", keyBytes, iv, sealed, flip(aad, 0)},
      {"truncated", keyBytes, iv, Bytes(sealed.begin(), sealed.end() - 1), aad},
      {"shorter than a tag", keyBytes, iv, Bytes(15, 0), aad},
      {"short iv", keyBytes, Bytes(8, 0), sealed, aad},
      {"short key", Bytes(16, 0), iv, sealed, aad},
  };
  // The unaltered input must open first, so each refusal below comes from its one change.
  EXPECT_TRUE(aesGcmOpen(key, iv, sealed, aad));
  for (const auto& change : changes) {
    // Wrong key and IV sizes must also answer nothing here, since opening never raises for bad
    // input, unlike sealing below.
    EXPECT_FALSE(aesGcmOpen(SecretBytes::copyOf(change.key), change.iv, change.sealed, change.aad)) << change.name;
  }
}

TEST(AesGcm, SealRefusesBadKeyAndIvSizes) {
  EXPECT_THROW(aesGcmSeal(SecretBytes(16), Bytes(12, 0), {}, {}), CryptoError);
  EXPECT_THROW(aesGcmSeal(SecretBytes(32), Bytes(16, 0), {}, {}), CryptoError);
}

TEST(SecretBytes, MovesOwnershipAndCopiesExactly) {
  const Bytes source = {1, 2, 3};
  SecretBytes first = SecretBytes::copyOf(source);
  SecretBytes second = std::move(first);
  // Moving hands over the buffer and sets the source's size to 0.
  EXPECT_TRUE(first.empty());  // the moved-from owner holds nothing
  EXPECT_EQ(toBytes(second.view()), source);
  // Assigning over an owner wipes its old bytes and takes on a zero-filled buffer.
  second = SecretBytes(2);
  EXPECT_EQ(toBytes(second.view()), (Bytes{0, 0}));
}

TEST(SecretWipe, OverwritesTheBytes) {
  std::string text = "secret";
  wipe(text);
  EXPECT_EQ(text, std::string(6, '\0'));
}

TEST(RandomSource, GivesTheAskedLengthAndDifferentBytes) {
  std::set<Bytes> seen;
  // Eight 16-byte draws must all differ, since any repeat would shrink the set.
  for (int i = 0; i < 8; ++i) seen.insert(randomBytes(16));
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(randomSecret(32).size(), 32u);
  EXPECT_TRUE(randomBytes(0).empty());
}

// RFC 4648, section 10, in both readings.
TEST(Base64, RoundTripsInBothForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(asBytes(plain)), encoded);
    const std::string padded = encoded;
    const auto canonical = base64Decode(padded);
    ASSERT_TRUE(canonical) << padded;
    EXPECT_EQ(asText(canonical->view()), plain);
    // find gives npos for text without '=', and substr then keeps the whole string.
    const std::string unpadded = padded.substr(0, padded.find('='));
    const auto bare = base64Decode(unpadded, Base64Form::Unpadded);
    ASSERT_TRUE(bare) << unpadded;
    EXPECT_EQ(asText(bare->view()), plain);
    // The Unpadded form reads the padded text only when there was no padding to begin with, since
    // '=' is not in the decoding table.
    EXPECT_EQ(base64Decode(padded, Base64Form::Unpadded).has_value(), padded == unpadded) << padded;
    for (const std::string& text : {padded, unpadded}) {
      const auto lenient = base64Decode(text, Base64Form::Lenient);
      ASSERT_TRUE(lenient) << text;
      EXPECT_EQ(asText(lenient->view()), plain) << text;
    }
  }
}

TEST(Base64, RefusesWhatIsNotBase64) {
  // Neither form reads these.
  for (const char* text : {"Zg=", "Z", "Zm9v=", "Zm9v====", "Zm 9v", "Zm9v\n", "Zm-_", "Z===", "=Zg=", "Zg==Zg=="}) {
    EXPECT_FALSE(base64Decode(text)) << text;
    EXPECT_FALSE(base64Decode(text, Base64Form::Lenient)) << text;
    EXPECT_FALSE(base64Decode(text, Base64Form::Unpadded)) << text;
  }
  // Unpadded still checks stray bits; only the lenient form ignores them.
  EXPECT_FALSE(base64Decode("Zh", Base64Form::Unpadded));  // stray bits
  // The canonical form also refuses missing padding and stray bits.
  for (const char* text : {"Zg", "Zm8", "Zh==", "Zm9="}) {
    EXPECT_FALSE(base64Decode(text)) << text;
    // The lenient form accepts missing padding and ignores stray bits, so these decode there.
    EXPECT_TRUE(base64Decode(text, Base64Form::Lenient)) << text;
  }
}

TEST(Base64, UrlAlphabetWithoutPadding) {
  const std::pair<const char*, const char*> cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"},
                                                       {"\xfb\xff\xbf", "-_-_"}};
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64UrlEncode(asBytes(plain)), encoded);
}

TEST(Sha256, KnownDigests) {
  const auto abc = sha256(asBytes("abc"));
  EXPECT_EQ(Bytes(abc.begin(), abc.end()), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  const auto empty = sha256({});
  EXPECT_EQ(Bytes(empty.begin(), empty.end()), hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(Sha256, InPiecesAsAtOnce) {
  Bytes data(3000);
  // i * 7 wraps modulo 256, which gives varied bytes.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  // The sizes cover single bytes, whole 64-byte SHA-256 blocks and one piece for everything; 3000
  // / 64 leaves a short last piece.
  for (const std::size_t piece : {1U, 64U, 1000U, 3000U}) {
    Sha256Stream stream;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      // min trims the last piece to the bytes left, so subspan never reads past the end.
      stream.update(ByteView(data).subspan(at, std::min(piece, data.size() - at)));
    }
    EXPECT_EQ(stream.finish(), sha256(data)) << piece;
  }
  // A stream given no pieces must give the digest of empty input.
  Sha256Stream nothing;
  EXPECT_EQ(nothing.finish(), sha256({}));
}

}  // namespace
}  // namespace velna::core
