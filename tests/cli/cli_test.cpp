// Two users talking through velna-cli and the devserver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/cli/cli_harness.h"

namespace velna::cli {
namespace {

using namespace velna::cli::testing;

using CliTest = CliFixture;

// signInBoth signs in A and B and returns the id of a chat both can use.
TEST_F(CliTest, TwoUsersReadEachOthersMessagesDecrypted) {
  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());

  const Result sent = run("a", {"send", chat, "hello from A"});
  ASSERT_EQ(sent.code, 0) << sent.err;
  // "sent" means the service accepted the message at once; the outage tests below expect "queued"
  // instead.
  EXPECT_EQ(sent.out, "sent\n");

  const Result opened = run("b", {"open", chat, "--limit", "5"});
  ASSERT_EQ(opened.code, 0) << opened.err;
  EXPECT_EQ(countText(opened.out, "hello from A"), 1u) << opened.out << opened.err;

  // follow keeps running, so start returns a handle. Waiting until it follows, before B sends,
  // keeps the message from arriving ahead of the subscription.
  const auto following = start("a", {"follow", chat});
  ASSERT_TRUE(following->waitUntilFollowing()) << following->err();
  const Result answered = run("b", {"send", chat, "answer\tfrom B"});
  ASSERT_EQ(answered.code, 0) << answered.err;
  // A tab inside the text is printed as a backslash and t, so each followed line keeps its
  // tab-separated fields.
  EXPECT_TRUE(following->waitForText("answer\\tfrom B")) << following->out() << following->err();
}

TEST_F(CliTest, AMessageSentWhileTheServiceIsDownGoesOutOnceAfterARestart) {
  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());

  // With the service stopped, send keeps the message in the outbox, prints "queued" and still
  // exits 0.
  server.stop();
  const Result queued = run("a", {"send", chat, "while down"});
  ASSERT_EQ(queued.code, 0) << queued.err;
  EXPECT_EQ(queued.out, "queued\n");
  const Result shown = run("a", {"open", chat});
  // open fails without the service but still prints what waits locally, with a "sending" state
  // field.
  EXPECT_NE(shown.code, 0);
  EXPECT_EQ(countText(shown.out, "while down"), 1u) << shown.out;
  EXPECT_TRUE(shown.out.find("sending\t") != std::string::npos) << shown.out;

  server.start();
  {
    const auto receiver = start("b", {"follow", chat});
    ASSERT_TRUE(receiver->waitUntilFollowing()) << receiver->err();
    // The sender starts again; its first connection sends the queued message.
    const auto sender = start("a", {"follow", chat});
    EXPECT_TRUE(receiver->waitForText("while down")) << receiver->out() << receiver->err();
  }
  const Result received = run("b", {"open", chat});
  ASSERT_EQ(received.code, 0) << received.err;
  // Exactly one copy: the queued message was not sent twice after the restart.
  EXPECT_EQ(countText(received.out, "while down"), 1u) << received.out;
}

// A revoked token is the account's trouble, not the messages': what waits in
// the outbox stays there until the same account signs in again.
TEST_F(CliTest, MessagesQueuedWhenTheTokenIsRevokedGoOutOnceAfterSigningInAgain) {
  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());

  server.stop();
  for (const char* text : {"queued one", "queued two"}) {
    const Result queued = run("a", {"send", chat, text});
    ASSERT_EQ(queued.code, 0) << queued.err;
    EXPECT_EQ(queued.out, "queued\n");
  }
  server.start();
  // The token is revoked between the start and the sends: both are refused
  // with 401 and stay queued.
  testHook("/test/send-faults", {{"count", 2}, {"status", 401}});
  const Result refused = run("a", {"outbox"});
  EXPECT_EQ(refused.code, 4) << refused.err;
  EXPECT_EQ(linesOf(refused.out).size(), 2u) << refused.out;
  // A count of 0 turns the injected failures off again.
  testHook("/test/send-faults", {{"count", 0}, {"status", 401}});

  // Revoked for good: a run with the old token sends nothing.
  testHook("/test/sessions/revoke", {{"user_id", idOf("a")}});
  const Result revoked = run("a", {"outbox"});
  EXPECT_NE(revoked.code, 0);

  // Signing in again over the kept data folder (the note about the plain
  // session file was given at the first sign-in).
  const Result again = run("a", {"sign-in", "--server", server.origin(), "--email", "demo-a@velna.test", "--password", kPassword});
  ASSERT_EQ(again.code, 0) << again.err;
  const Result flushed = run("a", {"outbox"});
  EXPECT_EQ(flushed.code, 0) << flushed.err;
  // Empty outbox output means nothing is left waiting.
  EXPECT_EQ(flushed.out, "");
  const Result received = run("b", {"open", chat});
  ASSERT_EQ(received.code, 0) << received.err;
  for (const char* text : {"queued one", "queued two"}) EXPECT_EQ(countText(received.out, text), 1u) << received.out;
}

TEST_F(CliTest, FollowingEveryChatAlsoFollowsAChatThatAppearsLater) {
  ASSERT_FALSE(signInBoth().empty());
  // follow with no chat follows every chat of the account.
  const auto following = start("a", {"follow"});
  ASSERT_TRUE(following->waitUntilFollowing()) << following->err();

  const core::Json members = {idOf("a"), idOf("b")};
  // The hook makes the group directly on the service. The chat.updated event sent next is what
  // tells the running follower about it.
  const core::Json made = testHook("/test/chats", {{"member_ids", members}, {"kind", "group"}, {"title", "Later"}});
  const std::string group = made.value("id", std::string());
  ASSERT_FALSE(group.empty()) << made.dump();
  testHook("/test/emit", {{"user_id", idOf("a")}, {"event", "chat.updated"},
                          {"payload", {{"chat_id", group}, {"members", members}}}});

  const Result sent = run("b", {"send", group, "in the new group"});
  ASSERT_EQ(sent.code, 0) << sent.err;
  EXPECT_TRUE(following->waitForText("in the new group")) << following->out() << following->err();
  // Followed lines begin with the chat id and a tab, which proves the message was heard in the new
  // group.
  EXPECT_NE(following->out().find(group + "\t"), std::string::npos) << following->out();
}

// The seq `open` printed for the message whose text (or edit) is `text`.
std::string seqOf(const std::string& opened, const std::string& text) {
  // Walks line by line and returns the first field of the first line that contains a tab followed
  // by `text`. For a line "7\t...\tfirst from A" it returns "7", and it returns an empty string
  // when no line matches.
  std::size_t start = 0;
  while (start < opened.size()) {
    const std::size_t end = opened.find('\n', start);
    const std::string line = opened.substr(start, end - start);
    // Requiring the tab before `text` matches it only at the start of a field.
    if (line.find("\t" + text) != std::string::npos) return line.substr(0, line.find('\t'));
    // A last line without a line break ends the scan here, after it has been checked.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

TEST_F(CliTest, EditsReactionsDeletionsAndHidingReachTheOtherSide) {
  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());
  for (const char* text : {"first from A", "second from A", "third from A"}) {
    const Result sent = run("a", {"send", chat, text});
    ASSERT_EQ(sent.out, "sent\n") << sent.err;
  }
  const Result before = run("b", {"open", chat});
  ASSERT_EQ(before.code, 0) << before.err;
  const std::string first = seqOf(before.out, "first from A");
  const std::string second = seqOf(before.out, "second from A");
  const std::string third = seqOf(before.out, "third from A");
  ASSERT_FALSE(first.empty() || second.empty() || third.empty()) << before.out;

  // An edit is sent like a message and prints "sent".
  EXPECT_EQ(run("a", {"edit", chat, first, "first, edited"}).out, "sent\n");
  // Only the sender's edits count: B's attempt on A's message changes nothing.
  run("b", {"edit", chat, second, "not B's to change"});
  // A second reaction moves B from the first key to the new one.
  EXPECT_EQ(run("b", {"react", chat, second, "👍"}).out, "sent\n");
  // This second reaction replaces B's thumbs-up, so only a single heart is counted below.
  EXPECT_EQ(run("b", {"react", chat, second, "❤"}).out, "sent\n");
  EXPECT_EQ(run("a", {"delete", chat, third}).out, "deleted\n");

  const Result seenByB = run("b", {"open", chat});
  ASSERT_EQ(seenByB.code, 0) << seenByB.err;
  EXPECT_EQ(seqOf(seenByB.out, "first, edited"), first) << seenByB.out;
  EXPECT_EQ(seenByB.out.find("first from A"), std::string::npos) << seenByB.out;
  EXPECT_NE(seenByB.out.find(second + "\t"), std::string::npos) << seenByB.out;
  // A reacted message's line ends with a field giving the reaction and its count.
  EXPECT_NE(seenByB.out.find("\tsecond from A\t❤ 1\n"), std::string::npos) << seenByB.out;
  EXPECT_EQ(seenByB.out.find("not B's to change"), std::string::npos) << seenByB.out;
  EXPECT_EQ(seenByB.out.find("👍"), std::string::npos) << seenByB.out;
  EXPECT_EQ(seenByB.out.find("third from A"), std::string::npos) << seenByB.out;
  // A deleted message keeps its seq in the listing; only its text is gone.
  EXPECT_NE(seenByB.out.find(third + "\t"), std::string::npos) << "the deleted row stays as a deletion\n" << seenByB.out;

  // Hiding is B's alone: the message leaves B's view and stays in A's.
  EXPECT_EQ(run("b", {"hide", chat, second}).out, "hidden\n");
  EXPECT_EQ(run("b", {"open", chat}).out.find("second from A"), std::string::npos);
  const Result seenByA = run("a", {"open", chat});
  EXPECT_NE(seenByA.out.find("\tsecond from A\t❤ 1\n"), std::string::npos) << seenByA.out;
  EXPECT_EQ(seqOf(seenByA.out, "first, edited"), first) << seenByA.out;

  // Seq 9999 does not exist, so edit exits with 1 and this exact message.
  const Result missing = run("a", {"edit", chat, "9999", "x"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "No message 9999 in this chat.\n");
}

// A photo and a file sent with velna-cli arrive decrypted: the photo without
// where it was taken, the file byte for byte.
TEST_F(CliTest, FilesSentArriveWholeAndPhotosWithoutTheirLocation) {
  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());
  const fs::path photo = folder() / "beach.jpg";
  // An 800x600 picture tagged with a GPS position, so that removing the location can be checked.
  ASSERT_EQ(std::system(("convert -size 800x600 plasma:fractal " + photo.string()).c_str()), 0);
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original -GPSLatitude=48.85 -GPSLatitudeRef=N "
                         "-GPSLongitude=2.35 -GPSLongitudeRef=E " + photo.string()).c_str()), 0);
  const fs::path notes = folder() / "notes.txt";
  std::string text;
  // 20000 numbered lines; the file's size is checked in the listing line and against what is
  // downloaded.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  {
    std::FILE* file = std::fopen(notes.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  const Result sentPhoto = run("a", {"send-file", chat, photo.string(), "--caption", "at the beach"});
  ASSERT_EQ(sentPhoto.code, 0) << sentPhoto.err;
  EXPECT_EQ(sentPhoto.out, "sent\n");
  const Result sentNotes = run("a", {"send-file", chat, notes.string()});
  ASSERT_EQ(sentNotes.code, 0) << sentNotes.err;
  const fs::path recording = folder() / "recording.webm";
  // ffmpeg records a 2-second Opus tone, which the voice line shows as "2.0 s".
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=2 -c:a libopus " +
                         recording.string()).c_str()), 0);
  const Result sentVoice = run("a", {"send-voice", chat, recording.string()});
  ASSERT_EQ(sentVoice.code, 0) << sentVoice.err;

  const Result opened = run("b", {"open", chat});
  ASSERT_EQ(opened.code, 0) << opened.err;
  const std::string photoSeq = seqOfLineWith(opened.out, "at the beach");
  // The file line shows the name and the exact byte count.
  const std::string notesSeq = seqOfLineWith(opened.out, "[file] notes.txt (" + std::to_string(text.size()) + " bytes)");
  const std::string voiceSeq = seqOfLineWith(opened.out, "[voice] Voice message.webm (" +
                                                             std::to_string(fs::file_size(recording)) + " bytes, 2.0 s)");
  ASSERT_FALSE(photoSeq.empty() || notesSeq.empty() || voiceSeq.empty()) << opened.out;
  EXPECT_NE(opened.out.find("[photo] beach.jpg ("), std::string::npos) << opened.out;
  const fs::path gotVoice = folder() / "got.webm";
  const Result downloadedVoice = run("b", {"download", chat, voiceSeq, "--out", gotVoice.string()});
  ASSERT_EQ(downloadedVoice.code, 0) << downloadedVoice.err;
  // The voice recording comes back byte for byte.
  EXPECT_TRUE(readFile(gotVoice) == readFile(recording));

  const fs::path gotPhoto = folder() / "got.jpg";
  const Result downloaded = run("b", {"download", chat, photoSeq, gotPhoto.string()});
  ASSERT_EQ(downloaded.code, 0) << downloaded.err;
  // exiftool -if returns 0 only when the tag is present. The original must have it, so the check
  // below is not passing on a photo that never had a location.
  EXPECT_EQ(std::system(("exiftool -q -if '$GPSLatitude' " + photo.string() + " > /dev/null").c_str()), 0)
      << "the fixture has no location to remove";
  EXPECT_NE(std::system(("exiftool -q -if '$GPSLatitude' " + gotPhoto.string() + " > /dev/null").c_str()), 0)
      << "the received photo still says where it was taken";
  EXPECT_GT(fs::file_size(gotPhoto), 1000u);

  const fs::path gotNotes = folder() / "got.txt";
  const Result downloadedNotes = run("b", {"download", chat, notesSeq, gotNotes.string()});
  ASSERT_EQ(downloadedNotes.code, 0) << downloadedNotes.err;
  // download prints the number of bytes it wrote.
  EXPECT_EQ(downloadedNotes.out, std::to_string(text.size()) + "\n");
  EXPECT_TRUE(readFile(gotNotes) == text);

  // Sending a file that does not exist exits with 1 and an error message.
  const Result missing = run("a", {"send-file", chat, (folder() / "nowhere.pdf").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_FALSE(missing.err.empty());
}

// Without the service a file waits in the queue, as a message waits in the
// outbox, and `uploads` sends it once the service is back.
TEST_F(CliTest, AFileSentWithoutTheServiceIsQueuedAndSentLater) {
  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());
  const fs::path plan = folder() / "plan.txt";
  {
    std::FILE* file = std::fopen(plan.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("the plan for the weekend\n", file);
    std::fclose(file);
  }
  server.stop();
  // Without the service, send-file keeps the file in the queue, prints "queued" and exits 0.
  const Result kept = run("a", {"send-file", chat, plan.string()});
  EXPECT_EQ(kept.code, 0) << kept.err;
  EXPECT_EQ(kept.out, "queued\n");

  // After the restart, uploads sends what was queued.
  server.restart();
  const Result finished = run("a", {"uploads"});
  EXPECT_EQ(finished.code, 0) << finished.out << finished.err;
  const Result opened = run("b", {"open", chat});
  ASSERT_EQ(opened.code, 0) << opened.err;
  // 25 bytes is "the plan for the weekend" plus its line break.
  EXPECT_EQ(countText(opened.out, "[file] plan.txt (25 bytes)"), 1u) << opened.out;
}

TEST_F(CliTest, CommandsWithoutASessionOrWithBadArgumentsSayWhy) {
  // "nobody" never signed in, so there is no session; the command exits with 1 and this exact
  // message.
  const Result unsigned_ = run("nobody", {"chats"});
  EXPECT_EQ(unsigned_.code, 1);
  EXPECT_EQ(unsigned_.err, "Not signed in. Run velna-cli sign-in first.\n");

  const Result wrong = run("a", {"sign-in", "--server", server.origin(), "--email", "demo-a@velna.test", "--password",
                                 "not-the-password"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_FALSE(wrong.err.empty());
  // A failed sign-in leaves no session.json behind.
  EXPECT_FALSE(fs::exists(dataOf("a") / "session.json"));

  const Result usage = run("a", {"send", "only-a-chat"});
  // Wrong arguments exit with 2 and print usage text instead of a single reason.
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("usage: velna-cli"), std::string::npos);
}

}  // namespace
}  // namespace velna::cli
