// velna-cli run as a user runs it, against a devserver of the test's own:
// each command is the program with a data folder per user.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/api/testing/devserver.h"
#include "core/web/address.h"  // core::Json

namespace velna::cli::testing {

namespace fs = std::filesystem;

inline const std::string kPassword = "velna-demo-pass";

std::string readFile(const fs::path& path);
std::vector<std::string> linesOf(const std::string& text);
// The first field (the seq `open` prints) of the first line that mentions
// `text` anywhere; "" when none does.
std::string seqOfLineWith(const std::string& output, const std::string& text);
// Lines whose last tab-separated field is `text`.
std::size_t countText(const std::string& output, const std::string& text);
// Checks `condition` until it holds; false once `limit` has passed (a hung
// build) rather than hanging.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::minutes(2));

// velna-cli started with its input from a file and its output going to files.
class CliProcess {
 public:
  CliProcess(const fs::path& folder, std::vector<std::string> arguments, const fs::path& input = "/dev/null");
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // The exit code; -1 when a signal ended it.
  int wait();
  // Whether it has ended on its own.
  bool ended();
  // Ends it at once, as a crash or a power cut would.
  void killNow();
  std::string out() const { return readFile(out_); }
  std::string err() const { return readFile(err_); }

  // Waits until the output has `text` as a line's last field.
  bool waitForText(const std::string& text) const;
  // Waits until `follow` watches: what arrives from then on is shown.
  bool waitUntilFollowing() const;

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
  int status_ = 0;
};

struct Result {
  int code;
  std::string out;
  std::string err;
};

class CliFixture : public ::testing::Test {
 protected:
  CliFixture();
  ~CliFixture() override;

  fs::path dataOf(const std::string& user) const { return folder_ / user; }
  fs::path folder() const { return folder_; }

  // Runs one command of `user` to its end.
  Result run(const std::string& user, std::vector<std::string> arguments, const fs::path& input = "/dev/null");
  std::unique_ptr<CliProcess> start(const std::string& user, std::vector<std::string> arguments,
                                    const fs::path& input = "/dev/null");

  void signIn(const std::string& user, const std::string& email);
  // Both demo users signed in as "a" and "b"; the direct chat they share.
  std::string signInBoth();

  // The user id `user` signed in as.
  std::string idOf(const std::string& user) const;
  // Calls one of the service's test hooks with `body` (a GET when it is
  // null); its answer.
  core::Json testHook(const std::string& path, core::Json body);
  // A GET of the service's `path` with `user`'s session, as another client
  // of theirs would read it; its answer.
  core::Json getAs(const std::string& user, const std::string& path);

  // The test hooks make chats and announce them as the service's own
  // features would.
  core::testing::Devserver server{{"--test-hooks"}};

 private:
  fs::path folder_;
  int runs_ = 0;
};

}  // namespace velna::cli::testing
