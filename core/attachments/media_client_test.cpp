// What conversations show of attachments on their way out.
#include <gtest/gtest.h>

#include "core/attachments/upload_rows.h"

namespace velna::core {
namespace {

// A photo upload in chat-1 with a name, a size of 900000, and a progress of a quarter; threadRoot
// puts it in a thread's view.
UploadView upload(std::string id, UploadStatus status, std::string threadRoot = "") {
  UploadView view;
  view.item.id = std::move(id);
  view.item.chatId = "chat-1";
  view.item.threadRoot = std::move(threadRoot);
  view.item.kind = MediaKind::Photo;
  view.item.meta.mime = "image/jpeg";
  view.item.meta.name = "beach.jpg";
  view.item.size = 900000;
  view.item.status = status;
  view.progress = 0.25;
  return view;
}

// Item "a" (uploading) is shown with status "sending"; "b" carries a stored reference with keys
// that must not reach its row; "c" goes to its thread's view; "d" is being delivered and is left
// out, so chat-1 holds only a and b.
TEST(UploadRows, EachConversationShowsItsItemsWithoutKeysOrItemsTheOutboxHolds) {
  std::vector<UploadView> uploads{upload("a", UploadStatus::Uploading), upload("b", UploadStatus::Sending),
                                  upload("c", UploadStatus::Queued, "root-1")};
  MediaDescriptor ref = uploads[1].item.meta;
  ref.key = "media/b";
  ref.fileKey = "c2VjcmV0";
  ref.iv = "aXY=";
  uploads[1].item.ref = ref;
  uploads.push_back(upload("d", UploadStatus::Sending));
  uploads.back().delivering = true;

  // Two views are expected: chat-1 itself and the view of thread root-1.
  const auto rows = uploadRows(uploads, Json{{"id", "me"}});
  ASSERT_EQ(rows.size(), 2u);
  const View& chat = rows.at("chat-1");
  ASSERT_EQ(chat.size(), 2u);
  EXPECT_EQ(chat[0]["id"], "local:a");
  EXPECT_EQ(chat[0]["status"], "sending");
  EXPECT_EQ(chat[0]["progress"], 0.25);
  EXPECT_EQ(chat[0]["senderId"], "me");
  EXPECT_EQ(chat[0]["content"]["media"]["name"], "beach.jpg");
  EXPECT_EQ(chat[1]["id"], "local:b");
  EXPECT_FALSE(chat[1]["content"]["media"].contains("file_key")) << "an uploaded item's key reached its row";
  EXPECT_FALSE(chat[1]["content"]["media"].contains("key"));
  EXPECT_EQ(rows.at(viewKey("chat-1", "root-1")).size(), 1u);
}

// Each case changes one condition from the offered one: a smaller size, another error code, or a
// kind other than photo.
TEST(UploadRows, AFailedPhotoOffersASmallerCopyOnlyForASlowConnectionAndALargeFile) {
  struct Case {
    MediaKind kind;
    std::uint64_t size;
    const char* code;
    bool offered;
  } cases[] = {
      {MediaKind::Photo, 900000, "slow_connection", true},
      {MediaKind::Photo, 400000, "slow_connection", false},
      {MediaKind::Photo, 900000, "too_large", false},
      {MediaKind::File, 900000, "slow_connection", false},
  };
  for (const Case& c : cases) {
    UploadView failed = upload("x", UploadStatus::Failed);
    failed.item.kind = c.kind;
    failed.item.size = c.size;
    failed.item.error = "The connection is too slow to send this file.";
    failed.item.errorCode = c.code;
    // Each failed item gives one row in chat-1, with the error code copied to its upload part.
    const Json row = uploadRows({failed}, Json{{"id", "me"}}).at("chat-1").at(0);
    EXPECT_EQ(row["status"], "failed");
    EXPECT_EQ(row["upload"]["errorCode"], c.code);
    EXPECT_EQ(row["upload"]["canSendSmaller"], c.offered) << c.size << " " << c.code;
  }
}

}  // namespace
}  // namespace velna::core
