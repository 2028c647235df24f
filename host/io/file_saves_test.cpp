/*
 * Tests name cleaning directly, then runs the save commands end to end through a dispatcher that
 * runs tasks inline. Its dialog records each offered name and answers at once with the fixture's
 * `choice`. Each test works in a temporary home folder and compares the folder's sorted listing.
 * This shows that only the hidden part file exists during a save and only the final file
 * afterwards.
 */
#include "host/io/file_saves.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/app/paths.h"
#include "host/app/testing/temp_home.h"
#include "host/bridge/testing/call_inline.h"
#include "host/io/save_commands.h"
#include "host/io/transfer_rules.h"

namespace velna::host {
namespace {

namespace fs = std::filesystem;

TEST(SaveNames, AreCleanedBeforeTheyAreOffered) {
  // "%2e%2E%2fetc%2Fpasswd" decodes to "../etc/passwd" before the split and keeps "passwd". In
  // "bad%ffbyte%zz", the decoded 0xFF becomes U+FFFD while the non-hex "%zz" stays.
  const std::pair<std::string, std::string> cases[] = {
      {"../x/Report: Q1?.pdf", "Report Q1.pdf"},
      {"My%20photo.jpg", "My photo.jpg"},
      {".hidden", "hidden"},
      {"   ", "Velna file"},
      {"", "Velna file"},
      {"a\\b\\c.txt", "c.txt"},
      {"%2e%2E%2fetc%2Fpasswd", "passwd"},
      {" . .. x\x01\x7f<>|*\".txt ", ".. x.txt"},  // only the first run of full stops goes
      {"bad%ffbyte%zz", "bad\xef\xbf\xbd" "byte%zz"},
      {"tab\u0085name\u00a0", "tabname"},
      {"\xe2\x80\x83 Notes.md \xe2\x80\x83", "Notes.md"},
  };
  for (const auto& [suggested, offered] : cases) EXPECT_EQ(cleanSaveName(suggested), offered) << suggested;
}

// The save commands with a dialog that answers at once with `choice`.
class SaveCommands : public ::testing::Test {
 protected:
  SaveCommands() {
    // done is called before the callback returns, so save_begin answers within the same call.
    installSaveCommands(dispatcher, saves, [this](std::string name, std::function<void(SaveChoice)> done) {
      offeredNames.push_back(name);
      done(choice);
    });
  }

  Answer call(std::string_view name, std::string payload, bool isRaw = false,
              std::map<std::string, std::string> headers = {}) {
    return testing::callInline(dispatcher, name, std::move(payload), isRaw, std::move(headers));
  }
  std::string begin(const std::string& name = "a.txt") {
    const Answer answer = call("save_begin", nlohmann::json{{"name", name}}.dump());
    // A failure or a null answer maps to an empty id, which later calls then treat as unknown.
    if (!std::holds_alternative<nlohmann::json>(answer) || !std::get<nlohmann::json>(answer).is_string()) return "";
    return std::get<nlohmann::json>(answer).get<std::string>();
  }
  std::string write(const std::string& id, std::string offset, std::string bytes) {
    // The piece travels as the raw body, with the save id and offset in headers.
    return outcome(call("save_write", std::move(bytes), true, {{"x-velna-save", id}, {"x-velna-offset", offset}}));
  }
  std::string finish(const std::string& id, double size) {
    return outcome(call("save_finish", nlohmann::json{{"id", id}, {"size", size}}.dump()));
  }
  std::string abort(const std::string& id) { return outcome(call("save_abort", nlohmann::json{{"id", id}}.dump())); }
  static std::string outcome(const Answer& answer) {
    // Success becomes "ok" and a failure becomes its text, so expectations compare plain strings.
    return std::holds_alternative<Failure>(answer) ? std::get<Failure>(answer).text : "ok";
  }
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorting keeps the comparisons independent of the folder's listing order.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempHome home;
  fs::path folder = home.root();
  SaveChoice choice{false, home.root() / "a.txt"};
  std::vector<std::string> offeredNames;
  Saves saves;
  // Each task runs at once, on the calling thread.
  Dispatcher dispatcher{[](std::function<void()> task) { task(); }};
};

TEST_F(SaveCommands, WriteIntoAHiddenFileAndMoveItIntoPlace) {
  const std::string id = begin("../x/Report: Q1?.pdf");
  EXPECT_EQ(offeredNames, std::vector<std::string>{"Report Q1.pdf"});
  // The id must be 32 lowercase hex characters, and it also appears in the part file's name below.
  ASSERT_TRUE(id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) << id;
  EXPECT_EQ(folderNames(), std::vector<std::string>{".a.txt." + id + ".velna-part"});
  EXPECT_EQ(write(id, "0", "hello "), "ok");
  // The test expects "+6" to be read as offset 6.
  EXPECT_EQ(write(id, "+6", "world"), "ok");
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
  EXPECT_EQ(finish(id, 11), "ok");
  EXPECT_EQ(folderNames(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(readFile(folder / "a.txt"), "hello world");
  // Once finished, the id is gone, so both a second finish and a late write are refused.
  EXPECT_EQ(finish(id, 11), "That save has stopped.");
  EXPECT_EQ(write(id, "11", "x"), "That save has stopped.");
}

TEST_F(SaveCommands, PiecesMustArriveInOrder) {
  const std::string id = begin();
  ASSERT_EQ(write(id, "0", "0123456789"), "ok");
  // A refused piece leaves the save usable, as the write at offset 10 shows.
  EXPECT_EQ(write(id, "0", "again"), "Parts of this file arrived out of order.");
  EXPECT_EQ(write(id, "20", "gap"), "Parts of this file arrived out of order.");
  EXPECT_EQ(write(id, "10", "ab"), "ok");
  EXPECT_EQ(finish(id, 12), "ok");
  EXPECT_EQ(readFile(folder / "a.txt"), "0123456789ab");
}

TEST_F(SaveCommands, AnAbortedOrIncompleteSaveLeavesNoFile) {
  const std::string aborted = begin();
  ASSERT_EQ(write(aborted, "0", "half"), "ok");
  EXPECT_EQ(abort(aborted), "ok");
  const std::string incomplete = begin();
  ASSERT_EQ(write(incomplete, "0", "half"), "ok");
  // 4 bytes were written but 8 were announced: the save is refused and its part file removed.
  EXPECT_EQ(finish(incomplete, 8), "The file did not download completely, so it was not saved. Try again.");
  EXPECT_TRUE(fs::is_empty(folder));
  // Aborting twice, or with an id never issued, still answers "ok".
  EXPECT_EQ(abort(aborted), "ok");
  EXPECT_EQ(abort("not-a-save"), "ok");
  EXPECT_EQ(finish("not-a-save", 0), "That save has stopped.");
}

TEST_F(SaveCommands, FinishingReplacesAnExistingFile) {
  std::ofstream(folder / "a.txt") << "old and longer";
  const std::string id = begin();
  ASSERT_EQ(write(id, "0", "new"), "ok");
  EXPECT_EQ(finish(id, 3), "ok");
  EXPECT_EQ(readFile(folder / "a.txt"), "new");
}

TEST_F(SaveCommands, CancellingTheDialogAnswersNull) {
  choice = SaveChoice{};
  // A default SaveChoice stands for a cancelled dialog: save_begin answers JSON null and creates
  // nothing.
  EXPECT_EQ(std::get<nlohmann::json>(call("save_begin", R"({"name":"a.txt"})")), nullptr);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SaveCommands, RefusesPlacesItCannotWriteTo) {
  // No target gives the fixed text; a missing parent folder makes the open fail and appends the
  // system's text.
  const std::pair<SaveChoice, std::string> cases[] = {
      {{false, std::nullopt}, "Velna cannot save to that place."},
      {{false, folder / "missing" / "a.txt"}, "Velna cannot save to that place: No such file or directory"},
  };
  for (const auto& [picked, text] : cases) {
    choice = picked;
    EXPECT_EQ(outcome(call("save_begin", R"({"name":"a.txt"})")), text);
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SaveCommands, AChosenFolderSavesAsVelnaFile) {
  // folder / "" ends with a separator, so it has no filename and the save lands as "Velna file".
  choice = SaveChoice{false, folder / ""};
  const std::string id = begin();
  ASSERT_EQ(write(id, "0", "x"), "ok");
  EXPECT_EQ(finish(id, 1), "ok");
  EXPECT_EQ(folderNames(), std::vector<std::string>{"Velna file"});
}

TEST_F(SaveCommands, RefusesPiecesItCannotRead) {
  const std::string id = begin();
  // A body not sent raw is refused even with valid headers.
  EXPECT_EQ(outcome(call("save_write", "{}", false, {{"x-velna-save", id}, {"x-velna-offset", "0"}})),
            "Velna could not read that file.");
  // A missing or mismatched save header finds no entry, including an id with a trailing space.
  EXPECT_EQ(outcome(call("save_write", "x", true, {{"x-velna-offset", "0"}})), "That save has stopped.");
  EXPECT_EQ(write(id + " ", "0", "x"), "That save has stopped.");
  // "-0" and a missing offset header are refused as unreadable rather than as out of order.
  EXPECT_EQ(write(id, "-0", "x"), "Velna could not read that file.");
  EXPECT_EQ(outcome(call("save_write", "x", true, {{"x-velna-save", id}})), "Velna could not read that file.");
}

TEST_F(SaveCommands, HoldAtMostTwoGigabytes) {
  const std::string id = begin();
  {
    std::lock_guard lock(saves.mutex);
    // Setting the count directly stands in for a file that has nearly reached the limit.
    saves.entries.find(id)->second.written = kMaxFileBytes - 1;  // as if that much had arrived
  }
  const std::string offset = std::to_string(kMaxFileBytes - 1);
  // Two bytes would pass kMaxFileBytes; the test expects exactly one byte, which reaches it, to be
  // accepted.
  EXPECT_EQ(write(id, offset, "xy"), "Files can be up to 2 GB.");
  EXPECT_EQ(write(id, offset, "x"), "ok");
  EXPECT_EQ(abort(id), "ok");
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SaveCommands, SystemFailuresCarryTheSystemText) {
  const std::string id = begin();
  {
    // A descriptor that refuses writes stands in for a failing disk.
    std::lock_guard lock(saves.mutex);
    // A read-only descriptor makes pwrite fail with EBADF.
    saves.entries.find(id)->second.file = FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  }
  EXPECT_EQ(write(id, "0", "x"), "Velna could not save the file: Bad file descriptor");
  EXPECT_EQ(abort(id), "ok");

  // The target became a folder with something in it: the move fails.
  const std::string blocked = begin();
  // A non-empty folder under the target name makes the rename fail with EISDIR.
  fs::create_directories(folder / "a.txt" / "inside");
  // A size of 0 matches the 0 bytes written, so the save gets as far as the rename.
  EXPECT_EQ(finish(blocked, 0), "Velna could not save the file: Is a directory");
  // The part file was removed after the failure; only the blocking folder remains.
  EXPECT_EQ(folderNames(), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace velna::host
