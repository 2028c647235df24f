/*
 * Tests the update file helpers against a local TestServer, inside a temporary folder made per
 * process. downloadBeside must write a complete download next to the program. It must leave
 * nothing behind on a truncated body, a 404, a refused address or a transfer without loopback.
 * installOver must replace the program, keep its permission bits and remove the new file even when
 * it fails. plainLength and updateAddressAllowed must accept only plain decimals and permitted
 * addresses.
 */
#include "host/updates/update_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/api/testing/test_server.h"
#include "host/app/paths.h"
#include "host/updates/update_settings.h"

namespace velna::host {
namespace {

namespace fs = std::filesystem;
using core::testing::httpAnswer;
using core::testing::ServerAnswer;
using core::testing::TestServer;

struct Folder {
  // The process id in the name keeps concurrent test processes apart. remove_all clears anything
  // left by a run that never reached the destructor.
  Folder() : path(fs::temp_directory_path() / ("velna-update-files-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  // Counts direct children only. The tests expect exactly 1, the program, so any leftover
  // temporary file shows up as a higher count.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {})); }
  fs::path path;
};

TEST(UpdateFiles, DownloadsBesideTheProgramAndLeavesNothingWhenItFails) {
  // 1 << 20 = 1048576 bytes. fetchText below passes with a limit of 2 << 20 = 2097152 and must
  // fail with 1000.
  const std::string body(1 << 20, 'u');
  TestServer server([&](const core::testing::ReceivedRequest& request) -> ServerAnswer {
    if (request.target == "/velna") return httpAnswer(200, body, {{"Content-Type", "application/octet-stream"}});
    // The raw answer below declares a Content-Length of 5000 but sends 9 bytes and then closes, so
    // the download must detect the short body.
    if (request.target == "/short") {
      // Announces more than it sends, then closes.
      return ServerAnswer{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\nonly this"};
    }
    return httpAnswer(404, "{}");
  });
  Folder folder;
  const fs::path program = folder.path / "velna";
  // The program file has to exist because every later check compares the folder count against this
  // single entry.
  std::ofstream(program) << "old";
  // loopbackOnly lets the test server's http loopback origin pass updateAddressAllowed; stop is
  // left null.
  const Transfer loopback{.loopbackOnly = true, .stop = nullptr};

  const fs::path file = downloadBeside(server.origin() + "/velna", program, loopback);
  EXPECT_EQ(file.parent_path(), folder.path);
  EXPECT_EQ(readFile(file), body);
  fs::remove(file);

  for (const char* target : {"/short", "/missing"}) {
    EXPECT_THROW(downloadBeside(server.origin() + target, program, loopback), std::runtime_error) << target;
    // Only the program may remain: a failed download must delete whatever partial file it wrote
    // beside it.
    EXPECT_EQ(folder.entries(), 1u) << target << ": a partial download was left beside the program";
  }
  // A test build never leaves this machine; a release build never uses http.
  EXPECT_THROW(downloadBeside("https://download.velna.chat/velna", program, loopback), std::runtime_error);
  // Without the loopback setting, the http test origin must be refused, since outside loopback
  // mode only https is accepted.
  EXPECT_THROW(downloadBeside(server.origin() + "/velna", program, Transfer{}), std::runtime_error);
  EXPECT_EQ(folder.entries(), 1u);

  EXPECT_EQ(fetchText(server.origin() + "/velna", 2 << 20, loopback), body);
  EXPECT_THROW(fetchText(server.origin() + "/velna", 1000, loopback), std::runtime_error) << "the limit was passed";
}

TEST(UpdateFiles, AnInstallRenamesTheNewFileOverTheProgramKeepingItRunnable) {
  Folder folder;
  const fs::path program = folder.path / "velna";
  std::ofstream(program) << "old";
  ::chmod(program.c_str(), 0750);
  // The update file sits in the same folder as the program, which is the folder installOver
  // renames it into.
  const fs::path update = folder.path / ".velna.update-1";
  std::ofstream(update) << "new";
  installOver(update, program);
  EXPECT_EQ(readFile(program), "new");
  EXPECT_FALSE(fs::exists(update));
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  // Only the permission bits (mask 07777) are compared, so the 0750 set on the old program must
  // survive the replacement.
  EXPECT_EQ(info.st_mode & 07777, 0750u);

  // A failed install leaves the program as it was and no stray file.
  const fs::path stray = folder.path / ".velna.update-2";
  std::ofstream(stray) << "newer";
  // The target's folder does not exist, so the install throws. The stray update file must still be
  // removed.
  EXPECT_THROW(installOver(stray, folder.path / "missing-folder" / "velna"), std::runtime_error);
  EXPECT_EQ(readFile(program), "new");
  EXPECT_FALSE(fs::exists(stray));
}

TEST(UpdateFiles, ReadsOnlyPlainDecimalLengthsAndAllowedAddresses) {
  EXPECT_EQ(plainLength("1234"), 1234u);
  EXPECT_EQ(plainLength("0"), 0u);
  // Each of these is refused: empty text, a sign, a trailing letter, a leading space, a hex
  // prefix, a fraction, and a value too large for 64 bits.
  for (const char* text : {"", "-1", "12a", " 12", "0x10", "12.0", "99999999999999999999"}) {
    EXPECT_FALSE(plainLength(text)) << text;
  }
  struct Address {
    const char* address;
    bool loopbackOnly;
    bool allowed;
  } cases[] = {
      {"https://download.velna.chat/desktop/latest.json", false, true},
      {"http://download.velna.chat/desktop/latest.json", false, false},
      {"https://download.velna.chat/desktop/latest.json", true, false},
      {"http://127.0.0.1:8080/desktop/latest.json", true, true},
      {"http://localhost:8080/x", true, true},
      {"http://[::1]:8080/x", true, true},
      {"http://127.0.0.1.example.com/x", true, false},
      {"file:///etc/passwd", true, false},
      {"file:///etc/passwd", false, false},
      {"ftp://127.0.0.1/x", true, false},
      {"not an address", false, false},
  };
  // 127.0.0.1.example.com fails because the whole host is compared, not its beginning.
  for (const Address& c : cases) {
    EXPECT_EQ(updateAddressAllowed(c.address, c.loopbackOnly), c.allowed) << c.address << " " << c.loopbackOnly;
  }
}

}  // namespace
}  // namespace velna::host
