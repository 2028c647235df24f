/*
 * Tests the upload spool through its commands and directly. The SpoolCommands fixture installs the
 * commands over a FolderSpool in a temporary home and runs them inline. Its checks compare failure
 * texts, sizes and bytes read back. The UploadSpool tests run writes in a forked child, which the
 * file size limit kills or which writes to a tiny filesystem. The parent then checks that the last
 * committed file survived.
 */
#include "host/io/upload_spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>

#include "host/app/paths.h"
#include "host/app/testing/temp_home.h"
#include "host/bridge/dispatcher.h"
#include "host/bridge/testing/call_inline.h"
#include "host/io/spool_commands.h"
#include "host/io/spool_record.h"
#include "host/io/transfer_rules.h"

namespace velna::host {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

std::string text(const core::Bytes& bytes) { return std::string(core::asText(bytes)); }

// The spool commands over the spool in a private home, called the way the
// bridge calls them (bodies run inline here).
class SpoolCommands : public ::testing::Test {
 protected:
  // Members are built before this body, home first, so the temporary home exists before any
  // command runs.
  SpoolCommands() { installSpoolCommands(dispatcher, spool); }

  Answer call(std::string_view name, std::string payload, bool isRaw = false,
              std::map<std::string, std::string> headers = {}) {
    return testing::callInline(dispatcher, name, std::move(payload), isRaw, std::move(headers));
  }
  // A nullopt id leaves the id header out entirely, unlike an empty string.
  Answer write(const std::optional<std::string>& id, std::string offset, std::string bytes) {
    std::map<std::string, std::string> headers{{"x-velna-offset", std::move(offset)}};
    if (id) headers["x-velna-id"] = *id;
    return call("spool_write", std::move(bytes), true, std::move(headers));
  }
  Answer read(std::string_view id, std::uint64_t start, std::uint64_t end) {
    return call("spool_read", nlohmann::json{{"id", id}, {"start", start}, {"end", end}}.dump());
  }
  Answer size(std::string_view id) { return call("spool_size", nlohmann::json{{"id", id}}.dump()); }

  static std::string failure(const Answer& answer) {
    // Any answer that is not a Failure reads as "(succeeded)", so one comparison checks for
    // success.
    return std::holds_alternative<Failure>(answer) ? std::get<Failure>(answer).text : "(succeeded)";
  }
  static std::string bytes(const Answer& answer) {
    return std::holds_alternative<RawBytes>(answer) ? std::get<RawBytes>(answer).bytes : "(" + failure(answer) + ")";
  }

  TempHome home;
  FolderSpool spool;
  // This runner calls each task at once on the calling thread, so every call has finished when
  // call returns.
  Dispatcher dispatcher{[](std::function<void()> task) { task(); }};
};

TEST_F(SpoolCommands, RefusesIdsOutsideTheRule) {
  // The cases are: 65 characters, empty, underscore, slash, a parent path, a space, and no id
  // header at all.
  const std::optional<std::string> refused[] = {std::string(65, 'a'), "", "a_b", "a/b", "../x", "a b", std::nullopt};
  for (const auto& id : refused) {
    EXPECT_EQ(failure(write(id, "0", "x")), "That file is not in the upload queue.") << id.value_or("(none)");
  }
  EXPECT_EQ(failure(size("a_b")), "That file is not in the upload queue.");
  EXPECT_EQ(failure(read("a/b", 0, 0)), "That file is not in the upload queue.");
  EXPECT_EQ(failure(call("spool_delete", R"({"id":""})")), "That file is not in the upload queue.");
  // 64 characters is the longest id the rule accepts.
  EXPECT_EQ(write(std::string(64, 'Z'), "0", "x").index(), 0u);
}

TEST_F(SpoolCommands, RefusesPiecesItCannotRead) {
  // Valid headers do not help a body that was not sent raw.
  EXPECT_EQ(failure(call("spool_write", R"({"id":"a"})", false, {{"x-velna-id", "a"}, {"x-velna-offset", "0"}})),
            "Velna could not read that file.");
  // Each fails a different step: empty, a sign or dot, a lone plus, a space or DEL outside '!' to
  // '~', hex letters, or a value one past 2^64-1.
  for (const char* offset : {"", "-1", "1.5", "+", " 1", "0x10", "18446744073709551616", "1\x7f"}) {
    EXPECT_EQ(failure(write("a", offset, "x")), "Velna could not read that file.") << offset;
  }
  // Without an offset header the write is refused even with an id.
  EXPECT_EQ(failure(call("spool_write", "x", true, {{"x-velna-id", "a"}})), "Velna could not read that file.");
  EXPECT_EQ(failure(write("a", "+0", "x")), "(succeeded)");
}

// The trace: "abcdef", then "xyz" at 0 replaces it (length 3). Offset 4 would leave a gap and is
// refused. "123" at 3 appends ("xyz123"), and "Q" at 2 overlaps ("xyQ123", length stays 6). "45"
// at 5 gives "xyQ1245", length 7.
TEST_F(SpoolCommands, WritesTruncateAppendOverlapButNeverLeaveAGap) {
  ASSERT_EQ(failure(write("up-1", "0", "abcdef")), "(succeeded)");
  ASSERT_EQ(failure(write("up-1", "0", "xyz")), "(succeeded)");  // offset 0 starts the file again
  EXPECT_EQ(std::get<nlohmann::json>(size("up-1")), 3);
  EXPECT_EQ(failure(write("up-1", "4", "!")), "Parts of this file arrived out of order.");
  EXPECT_EQ(failure(write("up-1", "3", "123")), "(succeeded)");
  EXPECT_EQ(failure(write("up-1", "2", "Q")), "(succeeded)");
  EXPECT_EQ(bytes(read("up-1", 0, 6)), "xyQ123");
  EXPECT_EQ(failure(write("up-1", "5", "45")), "(succeeded)");
  EXPECT_EQ(bytes(read("up-1", 1, 7)), "yQ1245");
  // With no file the committed length is 0, so offset 1 is out of order and no file is created.
  EXPECT_EQ(failure(write("up-2", "1", "x")), "Parts of this file arrived out of order.");
  EXPECT_EQ(failure(write("up-3", "0", "")), "(succeeded)");
  EXPECT_EQ(std::get<nlohmann::json>(size("up-3")), 0);
  EXPECT_FALSE(fs::exists(home.data() / "com.dunmarrow.velna/upload-spool/up-2"));
}

TEST_F(SpoolCommands, ReadsAreBoundedAndExact) {
  // One byte more than a single read may return.
  const std::string big(kMaxSpoolRead + 1, 'b');
  ASSERT_EQ(failure(write("big", "0", big)), "(succeeded)");
  // start 1 to end kMaxSpoolRead + 1 is exactly the largest read allowed.
  EXPECT_EQ(bytes(read("big", 1, kMaxSpoolRead + 1)).size(), kMaxSpoolRead);
  EXPECT_EQ(failure(read("big", 0, kMaxSpoolRead + 1)), "That is too much to read at once.");
  EXPECT_EQ(failure(read("big", 5, 4)), "That is too much to read at once.");
  // This range is within the read bound, but its end passes the committed length of kMaxSpoolRead
  // + 1.
  EXPECT_EQ(failure(read("big", 2, kMaxSpoolRead + 2)), "This file is shorter than expected.");
  EXPECT_EQ(failure(read("gone", 0, 1)), "This file is no longer on this device.");
  EXPECT_EQ(bytes(read("big", 3, 3)), "");
}

TEST_F(SpoolCommands, HoldsAtMostTwoGigabytes) {
  // A committed file of 2,147,483,647 bytes, sparse so the test stays small.
  const fs::path folder = *uploadSpoolFolder();
  fs::create_directories(folder);
  {
    const int fd = ::open((folder / "huge").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string header = encodeSpoolHeader(kMaxFileBytes - 1);
    ASSERT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSpoolHeaderSize + kMaxFileBytes - 1)), 0);
    ::close(fd);
  }
  // kMaxFileBytes - 1 plus two bytes passes the limit by one; with one byte it lands exactly on
  // it.
  EXPECT_EQ(failure(write("huge", std::to_string(kMaxFileBytes - 1), "xy")), "Files can be up to 2 GB.");
  EXPECT_EQ(failure(write("huge", std::to_string(kMaxFileBytes - 1), "x")), "(succeeded)");
  EXPECT_EQ(std::get<nlohmann::json>(size("huge")), kMaxFileBytes);
  // The limit check comes before the order check, so this offset is refused as too large, not as
  // out of order.
  EXPECT_EQ(failure(write("other", "18446744073709551615", "x")), "Files can be up to 2 GB.");
}

TEST_F(SpoolCommands, ListsSizesAndRemoves) {
  // Each file holds its own id as bytes.
  for (const char* id : {"b-2", "B-1", "a-9"}) ASSERT_EQ(failure(write(id, "0", id)), "(succeeded)");
  std::ofstream(*uploadSpoolFolder() / "not_an_id") << "x";
  std::ofstream(*uploadSpoolFolder() / "stray") << "plain bytes, no spool header";
  // Sorted byte by byte, so uppercase comes first. "not_an_id" fails the id rule; "stray" passes
  // it although it has no spool header.
  EXPECT_EQ(std::get<nlohmann::json>(call("spool_ids", "{}")), (nlohmann::json{"B-1", "a-9", "b-2", "stray"}));
  EXPECT_EQ(std::get<nlohmann::json>(size("missing")), nullptr);
  EXPECT_EQ(std::get<nlohmann::json>(size("stray")), nullptr);
  EXPECT_EQ(failure(read("stray", 0, 1)), "This file is no longer on this device.");
  // Removing a missing file succeeds.
  EXPECT_EQ(failure(call("spool_delete", R"({"id":"missing"})")), "(succeeded)");
  EXPECT_EQ(failure(call("spool_delete", R"({"id":"b-2"})")), "(succeeded)");
  EXPECT_EQ(std::get<nlohmann::json>(call("spool_ids", "{}")), (nlohmann::json{"B-1", "a-9", "stray"}));
}

TEST_F(SpoolCommands, NeedTheDataFolder) {
  // With both variables unset the tests expect no data folder. Every command then fails on the
  // folder check, which comes before the id check.
  ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
  ScopedEnv noHome("HOME", std::nullopt);
  EXPECT_EQ(failure(write("a", "0", "x")), "Velna cannot find its data folder.");
  EXPECT_EQ(failure(size("a")), "Velna cannot find its data folder.");
  EXPECT_EQ(failure(read("a", 0, 1)), "Velna cannot find its data folder.");
  EXPECT_EQ(failure(call("spool_ids", "{}")), "Velna cannot find its data folder.");
  EXPECT_EQ(failure(call("spool_delete", R"({"id":"a"})")), "Velna cannot find its data folder.");
}

// Runs `body` in a child process and answers its wait status and the text it
// reported, so that a test can let the child die at a chosen point.
struct ChildOutcome {
  int status = 0;
  std::string report;
};
// The pipe carries the child's report; the exit status shows whether a signal killed it.
ChildOutcome inChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    // The child ends with _exit right after reporting, so no destructor of the parent's copied
    // objects, such as TempHome, runs in it.
    const std::string report = body();
    (void)!::write(pipeFds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  ChildOutcome outcome;
  char buffer[512];
  // Reads until end of file, retrying reads that a signal interrupted.
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    outcome.report.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  // Retries waitpid when a signal interrupts it, so the status always belongs to the child.
  while (::waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

core::Bytes piece(std::size_t size, char fill) { return core::Bytes(size, static_cast<std::uint8_t>(fill)); }

TEST(UploadSpool, AProgramKilledMidWriteLeavesTheLastCompleteFile) {
  TempHome home;
  FolderSpool spool;
  // 3 MiB committed before any case runs.
  const core::Bytes first = piece(3 << 20, 'a');
  spool.write("item", 0, first);
  // The kernel stops the child with SIGXFSZ once a write passes the limit:
  // it dies half way through the bytes of its second piece, or of the new
  // copy that replaces the file.
  struct Case {
    std::uint64_t offset;
    const char* what;
  };
  // All three cases pass the 5 MiB limit. The append grows the file from 3 MiB toward 9 MiB, and
  // the replace writes 6 MiB into a new copy. The overlap copies 3 MiB, then writes up to 7 MiB.
  for (const Case& c : {Case{first.size(), "append"}, Case{0, "replace"}, Case{1 << 20, "overlap"}}) {
    const auto outcome = inChild([&] {
      // The limit is set only in the child, so the parent's later writes are not limited.
      const rlimit limit{5 << 20, 5 << 20};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      spool.write("item", c.offset, piece(6 << 20, 'b'));
      return std::string("finished");
    });
    ASSERT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGXFSZ) << c.what;
    // Each case must leave the first 3 MiB as the committed file, unchanged.
    EXPECT_EQ(spool.size("item"), first.size()) << c.what;
    EXPECT_EQ(spool.read("item", 0, first.size()), first) << c.what;
  }
  // Writing goes on from the committed end; the half-written tail is gone.
  spool.write("item", first.size(), piece(10, 'c'));
  // The last two 'a' bytes, then the ten new bytes, with no leftover 'b' bytes between them.
  EXPECT_EQ(text(spool.read("item", first.size() - 2, first.size() + 10)), "aa" + std::string(10, 'c'));
  spool.remove("item");
  // remove also unlinks the hidden copies that the killed replacements left.
  EXPECT_TRUE(fs::is_empty(*uploadSpoolFolder()));  // the crashed copies' hidden files too
}

TEST(UploadSpool, AFullDiskFailsTheWriteAndKeepsEarlierEntries) {
  TempHome home;
  const fs::path folder = *uploadSpoolFolder();
  fs::create_directories(folder);
  // A small filesystem of its own, mounted in a private mount namespace of a
  // child process so nothing outside the test sees it.
  const auto outcome = inChild([&]() -> std::string {
    // A new mount namespace with the root made private recursively keeps the tmpfs mount inside
    // this child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
      return "no mount";
    }
    FolderSpool spool;
    std::string report;
    auto attempt = [&](std::string_view id, std::uint64_t offset, std::size_t size) {
      try {
        spool.write(id, offset, piece(size, 'x'));
        report += "ok;";
      } catch (const core::SpoolError& error) {
        report += std::string(error.what()) + ";";
      }
    };
    // Sizes: 300 KiB and 100 KiB fit in the 1 MiB tmpfs. A new 900 KiB file and a 900 KiB append
    // to the 400 KiB file do not.
    attempt("kept", 0, 300 << 10);
    attempt("kept", 300 << 10, 100 << 10);
    attempt("too-big", 0, 900 << 10);
    attempt("kept", 400 << 10, 900 << 10);
    const auto kept = spool.read("kept", 0, 400 << 10);
    // The failed append must leave both the bytes and the committed length at 400 KiB.
    report += kept == piece(400 << 10, 'x') && spool.size("kept") == (400u << 10) ? "intact;" : "damaged;";
    report += spool.size("too-big") ? "too-big listed" : "too-big absent";
    return report;
  });
  // Mounting needs privileges the machine may not grant; the test is skipped then, not failed.
  if (outcome.report == "no mount") GTEST_SKIP() << "this machine lets no test mount a filesystem";
  EXPECT_EQ(outcome.report,
            "ok;ok;Velna could not keep the file: No space left on device;"
            "Velna could not keep the file: No space left on device;intact;too-big absent");
}

}  // namespace
}  // namespace velna::host
