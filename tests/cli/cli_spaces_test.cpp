// A space made by one user and joined by another through velna-cli and the
// devserver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace velna::cli {
namespace {

using namespace velna::cli::testing;

using CliSpacesTest = CliFixture;

// The fields of a tab-separated line.
std::vector<std::string> fieldsOf(const std::string& line) {
  // Splits on every tab and keeps empty fields. A line with no tab gives one field, and "a\t"
  // gives {"a", ""}.
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Each search starts just past the previous tab.
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  // The text after the last tab is always added, so n tabs give n + 1 fields.
  fields.push_back(line.substr(start));
  return fields;
}

// The fields of the `chats` line of the channel titled `title`; none when it
// is not listed.
std::vector<std::string> channelLine(const std::string& chats, const std::string& title) {
  for (const std::string& line : linesOf(chats)) {
    const std::vector<std::string> fields = fieldsOf(line);
    // Field 1 is the kind and field 2 the title; the size check comes first so that short lines
    // are never indexed past their end.
    if (fields.size() > 2 && fields[1] == "channel" && fields[2] == title) return fields;
  }
  return {};
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST_F(CliSpacesTest, ASpaceJoinedByLinkListsItsChannelsAndCarriesMessagesDecrypted) {
  signInBoth();
  // create-space prints the new space's id on its first line of output.
  const Result made = run("a", {"create-space", "Choir"});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string space = firstLine(made.out);
  ASSERT_FALSE(space.empty());
  const Result channel = run("a", {"create-channel", space, "Rehearsals"});
  ASSERT_EQ(channel.code, 0) << channel.err;
  const std::string rehearsals = firstLine(channel.out);
  const Result invite = run("a", {"invite", space});
  ASSERT_EQ(invite.code, 0) << invite.err;
  const std::string link = firstLine(invite.out);
  // rfind with position 0 only matches at the start, so this checks that the link begins with the
  // service's join path.
  EXPECT_EQ(link.rfind(server.origin() + "/spaces/join/", 0), 0u) << link;

  // Pasted from an address bar, with a query and a fragment.
  const Result joined = run("b", {"join", link + "?from=mail#top"});
  ASSERT_EQ(joined.code, 0) << joined.err;
  EXPECT_EQ(firstLine(joined.out), space);

  const Result spacesOfA = run("a", {"spaces"});
  const Result spacesOfB = run("b", {"spaces"});
  // Each spaces line holds the id, the name and the caller's role, separated by tabs.
  EXPECT_EQ(spacesOfA.out, space + "\tChoir\towner\n") << spacesOfA.err;
  EXPECT_EQ(spacesOfB.out, space + "\tChoir\tmember\n") << spacesOfB.err;

  const Result chatsOfA = run("a", {"chats"});
  ASSERT_EQ(chatsOfA.code, 0) << chatsOfA.err;
  // The title is looked up in lower case ("rehearsals") although the channel was created as
  // "Rehearsals"; a channel line has five fields, with the space name last.
  const std::vector<std::string> ownChannel = channelLine(chatsOfA.out, "rehearsals");
  ASSERT_EQ(ownChannel.size(), 5u) << chatsOfA.out;
  EXPECT_EQ(ownChannel[0], rehearsals);
  EXPECT_EQ(ownChannel[4], "Choir");
  const Result chatsOfB = run("b", {"chats"});
  // B sees the space's general channel, which came with the space, but not the channel A made
  // afterwards.
  const std::vector<std::string> general = channelLine(chatsOfB.out, "general");
  ASSERT_EQ(general.size(), 5u) << chatsOfB.out << chatsOfB.err;
  EXPECT_EQ(general[4], "Choir");
  EXPECT_TRUE(channelLine(chatsOfB.out, "rehearsals").empty()) << "B was not added to it";
  // Direct chats belong to no space, so their lines have four fields, without the space name
  // column.
  for (const std::string& line : linesOf(chatsOfB.out)) {
    if (line.find("\tdirect\t") != std::string::npos) {
      EXPECT_EQ(fieldsOf(line).size(), 4u) << line;
    }
  }

  // general[0] is the channel id, the first field of its chats line.
  const Result sent = run("b", {"send", general[0], "hello choir"});
  ASSERT_EQ(sent.code, 0) << sent.err;
  EXPECT_EQ(sent.out, "sent\n");
  const Result opened = run("a", {"open", general[0], "--limit", "10"});
  ASSERT_EQ(opened.code, 0) << opened.err;
  EXPECT_EQ(countText(opened.out, "hello choir"), 1u) << opened.out << opened.err;
}

TEST_F(CliSpacesTest, AnInviteThatDoesNotWorkSaysWhy) {
  signIn("b", "demo-b@velna.test");
  const Result noCode = run("b", {"join", "?#!"});
  EXPECT_NE(noCode.code, 0);
  EXPECT_NE(noCode.err.find("That is not an invite link or code."), std::string::npos) << noCode.err;
  const Result unknown = run("b", {"join", "NoSuchCode"});
  EXPECT_NE(unknown.code, 0);
  EXPECT_FALSE(unknown.err.empty());
  EXPECT_TRUE(unknown.out.empty()) << unknown.out;
}

// A space's picture is the photo's thumbnail as a data address, never the
// file itself; anything but a photo is refused; "-" removes it.
TEST_F(CliSpacesTest, ASpacesPictureIsThePhotosThumbnailAndOnlyAPhoto) {
  signIn("a", "demo-a@velna.test");
  const Result made = run("a", {"create-space", "Gallery"});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string space = firstLine(made.out);
  const fs::path photo = folder() / "view.jpg";
  // convert draws a 1600x1200 picture, which exiftool then tags with a GPS position, so the upload
  // is much larger than a thumbnail.
  ASSERT_EQ(std::system(("convert -size 1600x1200 plasma:fractal " + photo.string()).c_str()), 0);
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original -GPSLatitude=48.85 -GPSLatitudeRef=N "
                         "-GPSLongitude=2.35 -GPSLongitudeRef=E " + photo.string()).c_str()), 0);
  const fs::path notes = folder() / "notes.txt";
  ASSERT_EQ(std::system(("echo 'not a picture' > " + notes.string()).c_str()), 0);

  // Reads the space's avatar_url through the API; it is JSON null when the space has no picture.
  const auto picture = [&] { return getAs("a", "/api/spaces/" + space).value("avatar_url", core::Json()); };
  const Result refused = run("a", {"space-photo", space, notes.string()});
  EXPECT_NE(refused.code, 0);
  EXPECT_NE(refused.err.find("Choose a photo."), std::string::npos) << refused.err;
  // A refused file leaves the space without a picture.
  EXPECT_TRUE(picture().is_null());

  const Result set = run("a", {"space-photo", space, photo.string()});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(set.out, "set\n");
  const core::Json shown = picture();
  ASSERT_TRUE(shown.is_string()) << shown.dump();
  const std::string address = shown.get<std::string>();
  EXPECT_EQ(address.rfind("data:image/", 0), 0u) << address.substr(0, 40);
  EXPECT_NE(address.find(";base64,"), std::string::npos) << address.substr(0, 40);
  // A base64 data address under 60 KiB can only hold a reduced image, not the original 1600x1200
  // photo.
  EXPECT_LT(address.size(), 60u * 1024) << "the whole photo was sent instead of its thumbnail";

  // "-" in place of a path removes the picture and brings avatar_url back to null.
  const Result removed = run("a", {"space-photo", space, "-"});
  ASSERT_EQ(removed.code, 0) << removed.err;
  EXPECT_TRUE(picture().is_null());
}

}  // namespace
}  // namespace velna::cli
