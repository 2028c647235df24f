/*
 * Tests the outlet over real stream and save tables in a temporary home. It covers serving and
 * closing streams and files, refusing an unplayable stream, and full, cancelled, aborted and short
 * saves. It also checks that stop() ends a save waiting on its dialog. The fixture's picker
 * records the offered names and answers on a new thread with a copy of `choice`.
 */
#include "host/core_host/desktop_media_outlet.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "host/app/paths.h"
#include "host/app/testing/temp_home.h"
#include "host/io/file_saves.h"
#include "host/io/media_serving.h"
#include "host/io/media_streams.h"
#include "host/io/testing/media_storage.h"

namespace velna::host {
namespace {

using testing::playableStream;

namespace fs = std::filesystem;

core::Bytes bytesOf(std::string_view text) { return core::Bytes(text.begin(), text.end()); }

// The outlet over fresh tables, with a dialog that answers `choice` from
// another thread, as the desktop's answers on the I/O runtime.
class DesktopOutlet : public ::testing::Test {
 protected:
  // Joinable std::threads terminate the program when destroyed, so every answering thread is
  // joined first.
  ~DesktopOutlet() override {
    for (auto& answering : dialogs) answering.join();
  }

  MediaAnswer get(std::string_view handle) {
    return answerMediaRequest(streams, mediaHttpClient(), "/" + std::string(handle), std::nullopt);
  }
  bool folderIsEmpty() const { return fs::is_empty(home.root()); }

  testing::TempHome home;
  // Tests reassign this before calling beginSave to change the dialog's answer.
  SaveChoice choice{false, home.root() / "report.pdf"};
  std::vector<std::string> offeredNames;
  std::vector<std::thread> dialogs;
  MediaStreams streams;
  Saves saves;
  DesktopMediaOutlet outlet{streams, saves, [this](std::string name, std::function<void(SaveChoice)> done) {
                              offeredNames.push_back(name);
                              // `choice` is copied when the dialog is shown, so later changes do
                              // not reach this answer.
                              dialogs.emplace_back([done = std::move(done), picked = choice] { done(picked); });
                            }};
};

TEST_F(DesktopOutlet, StreamsAndFilesAreServedUnderTheirAddressesUntilClosed) {
  const std::string stream = outlet.openStream(playableStream());
  const std::string file = outlet.serveFile(bytesOf("%PDF-1.7 plain"), "application/pdf");
  EXPECT_NE(stream, file);
  EXPECT_EQ(outlet.address(stream), "velna-media://localhost/" + stream);
  EXPECT_EQ(outlet.address(file), "velna-media://localhost/" + file);

  ASSERT_TRUE(findMediaStream(streams, stream));
  const MediaAnswer served = get(file);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, "%PDF-1.7 plain");
  EXPECT_EQ(served.contentType, "application/pdf");

  EXPECT_TRUE(outlet.updateStream(stream, "https://storage.example/fresh"));
  EXPECT_EQ(findMediaStream(streams, stream)->url, "https://storage.example/fresh");

  outlet.close(stream);
  outlet.close(file);
  // Closing an unknown handle must not throw.
  outlet.close("not-a-handle");
  EXPECT_FALSE(findMediaStream(streams, stream));
  EXPECT_FALSE(outlet.updateStream(stream, "https://storage.example/late"));
  EXPECT_EQ(get(file).status, 404);
}

TEST_F(DesktopOutlet, AStreamThatCannotBePlayedIsRefusedWithTheTextShown) {
  auto stream = playableStream();
  // A 16-byte key must be refused. The empty entries table afterwards shows that nothing was
  // registered.
  stream.fileKey = core::SecretBytes(16);
  try {
    outlet.openStream(stream);
    ADD_FAILURE() << "a 16-byte key was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "This video cannot be played.");
  }
  EXPECT_TRUE(streams.entries.empty());
}

TEST_F(DesktopOutlet, ASaveWritesTheWholeFileWhereTheUserChose) {
  const auto id = outlet.beginSave("../x/Report: Q1?.pdf");
  ASSERT_TRUE(id);
  // "../x/Report: Q1?.pdf" is offered as "Report Q1.pdf": the leading folders are dropped, and ':'
  // and '?' are removed.
  EXPECT_EQ(offeredNames, std::vector<std::string>{"Report Q1.pdf"});
  outlet.writeSave(*id, 0, core::asBytes("hello "));
  outlet.writeSave(*id, 6, core::asBytes("world"));
  // Nothing exists at the target until finishSave.
  EXPECT_FALSE(fs::exists(home.root() / "report.pdf"));
  outlet.finishSave(*id, 11);
  EXPECT_EQ(readFile(home.root() / "report.pdf"), "hello world");
  // A second finish of the same id throws, because the first one ended the save.
  EXPECT_THROW(outlet.finishSave(*id, 11), SaveError);
}

TEST_F(DesktopOutlet, ACancelledSaveAnswersNothingAndWritesNothing) {
  choice = SaveChoice{};
  EXPECT_EQ(outlet.beginSave("a.txt"), std::nullopt);
  EXPECT_EQ(offeredNames.size(), 1u);
  EXPECT_TRUE(folderIsEmpty());
}

TEST_F(DesktopOutlet, AnAbortedOrShortSaveLeavesNoFile) {
  const auto aborted = outlet.beginSave("a.txt");
  ASSERT_TRUE(aborted);
  outlet.writeSave(*aborted, 0, core::asBytes("half"));
  outlet.abortSave(*aborted);
  outlet.abortSave(*aborted);  // twice is fine
  EXPECT_TRUE(folderIsEmpty());

  const auto shortSave = outlet.beginSave("a.txt");
  ASSERT_TRUE(shortSave);
  outlet.writeSave(*shortSave, 0, core::asBytes("half"));
  try {
    // Only 4 bytes ("half") were written but 8 are claimed, so the save is refused and no file is
    // left.
    outlet.finishSave(*shortSave, 8);
    ADD_FAILURE() << "a short save was finished";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The file did not download completely, so it was not saved. Try again.");
  }
  EXPECT_TRUE(folderIsEmpty());
}

TEST_F(DesktopOutlet, StoppingEndsASaveWaitingForItsDialog) {
  std::promise<void> shown;
  std::function<void(SaveChoice)> lateAnswer;
  int dialogsShown = 0;
  // This picker never answers by itself. It keeps the callback so an answer can be given after
  // stop.
  DesktopMediaOutlet quitting{streams, saves, [&](std::string, std::function<void(SaveChoice)> done) {
                                ++dialogsShown;
                                lateAnswer = std::move(done);
                                shown.set_value();
                              }};
  auto waiting = std::async(std::launch::async, [&] { return quitting.beginSave("a.txt"); });
  // Waiting until the dialog is shown makes stop() arrive while beginSave is already waiting
  // inside.
  shown.get_future().wait();
  quitting.stop();
  EXPECT_EQ(waiting.get(), std::nullopt);

  // Later saves show no dialog, and an answer that comes after all starts
  // nothing.
  EXPECT_EQ(quitting.beginSave("b.txt"), std::nullopt);
  EXPECT_EQ(dialogsShown, 1);
  // The late answer fills only the shared choice. No save entry is created and no file is written.
  lateAnswer(choice);
  EXPECT_TRUE(folderIsEmpty());
  EXPECT_TRUE(saves.entries.empty());
}

}  // namespace
}  // namespace velna::host
