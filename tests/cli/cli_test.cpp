// Two users talking through velna-cli and the devserver: each command is the
// program run as a user would run it, with a data folder per user.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/api/api_client.h"
#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/runtime/testing/run_on_loop.h"
#include "tools/cli/cli_account.h"

extern char** environ;

namespace velna::cli {
namespace {

namespace fs = std::filesystem;
using core::testing::Devserver;

const std::string kPassword = "velna-demo-pass";

std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Lines whose last tab-separated field is `text`.
std::size_t countText(const std::string& output, const std::string& text) {
  std::size_t count = 0;
  for (const std::string& line : linesOf(output)) count += line.ends_with("\t" + text) ? 1 : 0;
  return count;
}

// velna-cli started with its output going to files.
class CliProcess {
 public:
  CliProcess(const fs::path& folder, std::vector<std::string> arguments) : out_(folder / "out"), err_(folder / "err") {
    arguments.insert(arguments.begin(), VELNA_CLI);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Leaks are not checked in program runs, as in the end-to-end tests.
    std::vector<std::string> variables{"ASAN_OPTIONS=detect_leaks=0"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (!std::string_view(*variable).starts_with("ASAN_OPTIONS=")) variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, VELNA_CLI, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("could not start velna-cli");
  }
  ~CliProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait();
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return readFile(out_); }
  std::string err() const { return readFile(err_); }

  // Waits until the output has `text` as a line's last field.
  bool waitForText(const std::string& text) const {
    return waitFor([&] { return countText(out(), text) > 0; });
  }
  // Waits until `follow` watches: what arrives from then on is shown.
  bool waitUntilFollowing() const {
    return waitFor([&] { return err().find("Following.") != std::string::npos; });
  }

 private:
  // Gives up after a long while (a hung build) rather than hanging.
  template <class Condition>
  bool waitFor(Condition condition) const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
};

struct Result {
  int code;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    std::string pattern = (fs::temp_directory_path() / "velna-cli-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    folder_ = pattern;
  }
  ~CliTest() override { fs::remove_all(folder_); }

  fs::path dataOf(const std::string& user) const { return folder_ / user; }

  // Runs one command of `user` to its end.
  Result run(const std::string& user, std::vector<std::string> arguments) {
    const fs::path place = folder_ / ("run-" + std::to_string(++runs_));
    fs::create_directories(place);
    arguments.insert(arguments.begin(), {"--data", dataOf(user).string()});
    CliProcess process(place, std::move(arguments));
    const int code = process.wait();
    return {code, process.out(), process.err()};
  }

  std::unique_ptr<CliProcess> start(const std::string& user, std::vector<std::string> arguments) {
    const fs::path place = folder_ / ("run-" + std::to_string(++runs_));
    fs::create_directories(place);
    arguments.insert(arguments.begin(), {"--data", dataOf(user).string()});
    return std::make_unique<CliProcess>(place, std::move(arguments));
  }

  void signIn(const std::string& user, const std::string& email) {
    const Result result = run(user, {"sign-in", "--server", server.origin(), "--email", email, "--password", kPassword});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, "Signed in.\n");
    EXPECT_NE(result.err.find("for testing only"), std::string::npos);
    // Nothing secret reaches the output.
    const std::string session = readFile(dataOf(user) / "session.json");
    const auto token = session.find("\"token\":\"");
    ASSERT_NE(token, std::string::npos);
    const std::string value = session.substr(token + 9, session.find('"', token + 9) - token - 9);
    EXPECT_EQ(result.out.find(value), std::string::npos);
    EXPECT_EQ(result.err.find(value), std::string::npos);
  }

  // Both demo users signed in; the direct chat they share.
  std::string signInBoth() {
    signIn("a", "demo-a@velna.test");
    signIn("b", "demo-b@velna.test");
    const Result chats = run("a", {"chats"});
    EXPECT_EQ(chats.code, 0) << chats.err;
    for (const std::string& line : linesOf(chats.out)) {
      const auto tab = line.find('\t');
      if (line.substr(tab + 1, 7) == "direct\t") return line.substr(0, tab);
    }
    ADD_FAILURE() << "no direct chat in: " << chats.out;
    return {};
  }

  // The user id `user` signed in as.
  std::string idOf(const std::string& user) const {
    const std::optional<CliAccount> account = readAccount(dataOf(user));
    return account ? account->user.at("id").get<std::string>() : std::string();
  }

  // Calls one of the service's test hooks with `body`; its answer.
  core::Json testHook(const std::string& path, core::Json body) {
    core::Json answer;
    core::testing::runOnLoop([&]() -> core::Task<void> {
      core::ApiClient api(server.origin(), [] { return std::optional<std::string>(); },
                          std::make_shared<core::RelayTransport>());
      const std::string method = "POST";
      std::string target = path;
      answer = (co_await api.request(method, std::move(target), std::move(body))).value_or(core::Json());
    });
    return answer;
  }

  // The test hooks make chats and announce them as the service's own
  // features would.
  Devserver server{{"--test-hooks"}};

 private:
  fs::path folder_;
  int runs_ = 0;
};

TEST_F(CliTest, TwoUsersReadEachOthersMessagesDecrypted) {
  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());

  const Result sent = run("a", {"send", chat, "hello from A"});
  ASSERT_EQ(sent.code, 0) << sent.err;
  EXPECT_EQ(sent.out, "sent\n");

  const Result opened = run("b", {"open", chat, "--limit", "5"});
  ASSERT_EQ(opened.code, 0) << opened.err;
  EXPECT_EQ(countText(opened.out, "hello from A"), 1u) << opened.out << opened.err;

  const auto following = start("a", {"follow", chat});
  ASSERT_TRUE(following->waitUntilFollowing()) << following->err();
  const Result answered = run("b", {"send", chat, "answer\tfrom B"});
  ASSERT_EQ(answered.code, 0) << answered.err;
  EXPECT_TRUE(following->waitForText("answer\\tfrom B")) << following->out() << following->err();
}

TEST_F(CliTest, AMessageSentWhileTheServiceIsDownGoesOutOnceAfterARestart) {
  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());

  server.stop();
  const Result queued = run("a", {"send", chat, "while down"});
  ASSERT_EQ(queued.code, 0) << queued.err;
  EXPECT_EQ(queued.out, "queued\n");
  const Result shown = run("a", {"open", chat});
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
  EXPECT_EQ(countText(received.out, "while down"), 1u) << received.out;
}

TEST_F(CliTest, FollowingEveryChatAlsoFollowsAChatThatAppearsLater) {
  ASSERT_FALSE(signInBoth().empty());
  const auto following = start("a", {"follow"});
  ASSERT_TRUE(following->waitUntilFollowing()) << following->err();

  const core::Json members = {idOf("a"), idOf("b")};
  const core::Json made = testHook("/test/chats", {{"member_ids", members}, {"kind", "group"}, {"title", "Later"}});
  const std::string group = made.value("id", std::string());
  ASSERT_FALSE(group.empty()) << made.dump();
  testHook("/test/emit", {{"user_id", idOf("a")}, {"event", "chat.updated"},
                          {"payload", {{"chat_id", group}, {"members", members}}}});

  const Result sent = run("b", {"send", group, "in the new group"});
  ASSERT_EQ(sent.code, 0) << sent.err;
  EXPECT_TRUE(following->waitForText("in the new group")) << following->out() << following->err();
  EXPECT_NE(following->out().find(group + "\t"), std::string::npos) << following->out();
}

TEST_F(CliTest, CommandsWithoutASessionOrWithBadArgumentsSayWhy) {
  const Result unsigned_ = run("nobody", {"chats"});
  EXPECT_EQ(unsigned_.code, 1);
  EXPECT_EQ(unsigned_.err, "Not signed in. Run velna-cli sign-in first.\n");

  const Result wrong = run("a", {"sign-in", "--server", server.origin(), "--email", "demo-a@velna.test", "--password",
                                 "not-the-password"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_FALSE(wrong.err.empty());
  EXPECT_FALSE(fs::exists(dataOf("a") / "session.json"));

  const Result usage = run("a", {"send", "only-a-chat"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("usage: velna-cli"), std::string::npos);
}

}  // namespace
}  // namespace velna::cli
