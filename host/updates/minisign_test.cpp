// Keys and signatures made by the minisign tool itself, so the check is
// held against the format as the signing side writes it.
#include "host/updates/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>

#include "host/app/paths.h"

namespace velna::host {
namespace {

namespace fs = std::filesystem;

// Writes the bytes as given, without newline translation.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Turns the tool's files into the Base64 form that the program and manifests carry.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_encoded_len counts the terminating NUL, which is dropped here.
  out.resize(out.size() - 1);
  return out;
}

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps concurrent runs of the suite out of each other's folders.
    folder = new fs::path(fs::temp_directory_path() / ("velna-minisign-" + std::to_string(::getpid())));
    fs::create_directories(*folder);
    // Two key pairs: "release" signs, and "other" must be rejected.
    for (const char* name : {"release", "other"}) makeKey(name);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder);
    delete folder;
  }
  static void makeKey(const std::string& name) {
    // -W writes an unencrypted secret key so signing needs no password, and -f overwrites keys
    // left over from an earlier run.
    const std::string command = "minisign -G -W -f -p " + (*folder / (name + ".pub")).string() + " -s " +
                                (*folder / (name + ".key")).string() + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the minisign tool is missing (scripts/deps installs it)";
  }
  // Signs `file` with the named key; `legacy` signs the file itself.
  static std::string sign(const fs::path& file, const std::string& key, bool legacy) {
    // -l makes a legacy signature over the raw file, and -t sets the trusted comment that the
    // tests then expect.
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                                (*folder / (key + ".key")).string() + " -m " + file.string() +
                                " -t 'velna 0.2.0' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The tool writes the signature beside the file, with a .minisig suffix.
    return readFile(file.string() + ".minisig");
  }
  static MinisignPublicKey key(const std::string& name) {
    // The key goes through Base64 first, the form the program carries.
    const auto parsed = parseMinisignPublicKey(base64(readFile(*folder / (name + ".pub"))));
    EXPECT_TRUE(parsed);
    return parsed.value_or(MinisignPublicKey{});
  }
  static inline fs::path* folder = nullptr;
};

TEST_F(Minisign, AcceptsOnlyTheFileTheKeySigned) {
  const fs::path file = *folder / "velna-0.2.0";
  // A little over 3 MiB, so the prehashed path reads several blocks and the last one is partial.
  writeText(file, std::string(3 << 20, 'v') + "end");
  for (const bool legacy : {false, true}) {
    const std::string text = sign(file, "release", legacy);
    // As a manifest carries it (Base64) and as the tool writes it.
    for (const std::string& form : {base64(text), text}) {
      const auto signature = parseMinisignSignature(form);
      ASSERT_TRUE(signature);
      // The default mode gives prehashed signatures, and -l gives signatures over the whole file.
      EXPECT_EQ(signature->prehashed, !legacy);
      EXPECT_EQ(signature->trustedComment, "velna 0.2.0");
      EXPECT_TRUE(verifyMinisign(key("release"), *signature, file));
      EXPECT_FALSE(verifyMinisign(key("other"), *signature, file)) << "another key's signature was accepted";

      MinisignSignature comment = *signature;
      comment.trustedComment = "velna 9.9.9";
      EXPECT_FALSE(verifyMinisign(key("release"), comment, file)) << "a changed trusted comment was accepted";
      // The key id is set to match, so the failure comes from the flipped signature bit and not
      // from the id check.
      MinisignSignature sameId = *signature;
      sameId.keyId = key("release").keyId;
      sameId.signature[0] ^= 1;
      EXPECT_FALSE(verifyMinisign(key("release"), sameId, file));
    }
    const fs::path changed = *folder / "velna-changed";
    // Differs from the signed file only in the case of its last byte.
    writeText(changed, std::string(3 << 20, 'v') + "enD");
    EXPECT_FALSE(verifyMinisign(key("release"), *parseMinisignSignature(text), changed)) << legacy;
  }
  // A missing file throws instead of returning false.
  EXPECT_THROW(verifyMinisign(key("release"), *parseMinisignSignature(sign(file, "release", false)),
                              *folder / "missing"),
               std::runtime_error);
}

TEST_F(Minisign, RefusesTextsThatAreNotKeysOrSignatures) {
  const std::string good = readFile(*folder / "release.pub");
  const char* notKeys[] = {"", "RWQ", "untrusted comment: x\n", "untrusted comment: x\nnot base64!\n",
                           "untrusted comment: x\nUldR\n"};
  for (const char* text : notKeys) EXPECT_FALSE(parseMinisignPublicKey(text)) << text;
  EXPECT_TRUE(parseMinisignPublicKey(good));
  // A key file whose first line is a trusted comment rather than an untrusted one is refused.
  EXPECT_FALSE(parseMinisignPublicKey(base64("trusted comment: x\n" + good.substr(good.find('\n') + 1))));
  // An empty text, a four-line layout whose payloads are too short, a lone comment line and a
  // public-key file are all refused as signatures.
  const char* notSignatures[] = {"", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n",
                                 "untrusted comment: x\n", good.c_str()};
  for (const char* text : notSignatures) EXPECT_FALSE(parseMinisignSignature(text)) << text;
}

}  // namespace
}  // namespace velna::host
