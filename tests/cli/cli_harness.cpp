/*
 * Runs velna-cli as child processes for the CLI tests. Each command gets a fresh run-N folder, its
 * input comes from a file, its output and errors go to files there, and each user gets its own
 * --data folder. CliFixture owns a mkdtemp folder, which it removes at teardown, and a Devserver.
 * run waits for the exit code, while start returns a live CliProcess the test can poll or kill.
 * The API helpers drive an ApiClient through runOnLoop against the same server, taking the token
 * from the user's session.json or sending none for test hooks.
 */
#include "tests/cli/cli_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "core/api/api_client.h"
#include "core/api/relay_transport.h"
#include "core/runtime/testing/run_on_loop.h"
#include "tools/cli/cli_account.h"

// The parent's environment, copied into each child minus any ASAN_OPTIONS entry.
extern char** environ;

namespace velna::cli::testing {

std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::size_t countText(const std::string& output, const std::string& text) {
  std::size_t count = 0;
  // Only a whole last field matches: "x\tab" counts for "ab" but not for "b".
  for (const std::string& line : linesOf(output)) count += line.ends_with("\t" + text) ? 1 : 0;
  return count;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero limit. Polling happens every 20 ms.
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

CliProcess::CliProcess(const fs::path& folder, std::vector<std::string> arguments, const fs::path& input)
    : out_(folder / "out"), err_(folder / "err") {
  // argv[0] is the program path. argv points into `arguments`, so that vector must live until
  // posix_spawn returns.
  arguments.insert(arguments.begin(), VELNA_CLI);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard streams are redirected. Output files are truncated, so each run starts
  // empty, and are created with mode 0600.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Leaks are not checked in program runs, as in the end-to-end tests.
  std::vector<std::string> variables{"ASAN_OPTIONS=detect_leaks=0"};
  // Inherited ASAN_OPTIONS entries are skipped, so the leak-disabling entry above is the only one
  // the child sees.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!std::string_view(*variable).starts_with("ASAN_OPTIONS=")) variables.emplace_back(*variable);
  }
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // posix_spawn returns an error number. The file actions are destroyed before the check, so a
  // failure does not leak them.
  const int spawned = posix_spawn(&pid_, VELNA_CLI, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start velna-cli");
}

CliProcess::~CliProcess() {
  // A child still running at destruction gets SIGTERM and is then reaped by wait().
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    wait();
  }
}

int CliProcess::wait() {
  // Once reaped, pid_ is -1, so a later call skips waitpid and decodes the status kept in status_.
  // A child ended by a signal gives -1.
  if (pid_ > 0) waitpid(pid_, &status_, 0);
  pid_ = -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool CliProcess::ended() {
  if (pid_ <= 0) return true;
  // With WNOHANG this returns false while the child runs. On exit, the status is kept for wait()
  // and pid_ is cleared, so no later call waits on that pid again.
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
  pid_ = -1;
  return true;
}

void CliProcess::killNow() {
  // SIGKILL gives the child no chance to clean up. wait() then reaps it and yields -1.
  if (pid_ > 0) kill(pid_, SIGKILL);
  wait();
}

bool CliProcess::waitForText(const std::string& text) const {
  return waitFor([&] { return countText(out(), text) > 0; });
}

bool CliProcess::waitUntilFollowing() const {
  return waitFor([&] { return err().find("Following.") != std::string::npos; });
}

CliFixture::CliFixture() {
  std::string pattern = (fs::temp_directory_path() / "velna-cli-test-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place in pattern's buffer and creates the folder.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  folder_ = pattern;
}

CliFixture::~CliFixture() { fs::remove_all(folder_); }

Result CliFixture::run(const std::string& user, std::vector<std::string> arguments, const fs::path& input) {
  const auto process = start(user, std::move(arguments), input);
  const int code = process->wait();
  return {code, process->out(), process->err()};
}

std::unique_ptr<CliProcess> CliFixture::start(const std::string& user, std::vector<std::string> arguments,
                                              const fs::path& input) {
  // The counter gives every process its own run-N folder, so its out and err files never mix with
  // another's.
  const fs::path place = folder_ / ("run-" + std::to_string(++runs_));
  fs::create_directories(place);
  // --data goes before the command and points at the user's folder inside the fixture folder.
  arguments.insert(arguments.begin(), {"--data", dataOf(user).string()});
  return std::make_unique<CliProcess>(place, std::move(arguments), input);
}

void CliFixture::signIn(const std::string& user, const std::string& email) {
  const Result result = run(user, {"sign-in", "--server", server.origin(), "--email", email, "--password", kPassword});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "Signed in.\n");
  EXPECT_NE(result.err.find("for testing only"), std::string::npos);
  // Nothing secret reaches the output.
  const std::string session = readFile(dataOf(user) / "session.json");
  const auto token = session.find("\"token\":\"");
  ASSERT_NE(token, std::string::npos);
  // 9 is the length of "token":" and the value runs up to the next quote. The check is that this
  // value appears in neither stdout nor stderr.
  const std::string value = session.substr(token + 9, session.find('"', token + 9) - token - 9);
  EXPECT_EQ(result.out.find(value), std::string::npos);
  EXPECT_EQ(result.err.find(value), std::string::npos);
}

std::string CliFixture::signInBoth() {
  signIn("a", "demo-a@velna.test");
  signIn("b", "demo-b@velna.test");
  const Result chats = run("a", {"chats"});
  EXPECT_EQ(chats.code, 0) << chats.err;
  for (const std::string& line : linesOf(chats.out)) {
    const auto tab = line.find('\t');
    // A chats line is id, tab, kind. The first line whose second field is exactly "direct" yields
    // its first field.
    if (line.substr(tab + 1, 7) == "direct\t") return line.substr(0, tab);
  }
  // The test is marked failed but goes on with an empty id, which the tests assert against.
  ADD_FAILURE() << "no direct chat in: " << chats.out;
  return {};
}

std::string CliFixture::idOf(const std::string& user) const {
  const std::optional<CliAccount> account = readAccount(dataOf(user));
  return account ? account->user.at("id").get<std::string>() : std::string();
}

std::string seqOfLineWith(const std::string& output, const std::string& text) {
  for (const std::string& line : linesOf(output)) {
    if (line.find(text) != std::string::npos) return line.substr(0, line.find('\t'));
  }
  return {};
}

core::Json CliFixture::getAs(const std::string& user, const std::string& path) {
  std::ifstream in(dataOf(user) / "session.json");
  // Parsing does not throw. Anything but an object gives an empty token, so the request goes out
  // without a usable session.
  const core::Json session = core::Json::parse(in, nullptr, false);
  const std::string token = session.is_object() ? session.value("token", "") : "";
  core::Json answer;
  core::testing::runOnLoop([&]() -> core::Task<void> {
    core::ApiClient api(server.origin(), [token] { return std::optional<std::string>(token); },
                        std::make_shared<core::RelayTransport>());
    std::string method = "GET";
    std::string target = path;
    // A failed request yields null Json.
    answer = (co_await api.request(std::move(method), std::move(target), core::Arg())).value_or(core::Json());
  });
  return answer;
}

core::Json CliFixture::testHook(const std::string& path, core::Json body) {
  core::Json answer;
  core::testing::runOnLoop([&]() -> core::Task<void> {
    // Test hooks are called with no session token.
    core::ApiClient api(server.origin(), [] { return std::optional<std::string>(); },
                        std::make_shared<core::RelayTransport>());
    // A null body means a GET. Anything else is POSTed, e.g. {"count": 0} to /test/storage-faults.
    const std::string method = body.is_null() ? "GET" : "POST";
    std::string target = path;
    core::Arg sent = body.is_null() ? core::Arg() : core::Arg(std::move(body));
    answer = (co_await api.request(method, std::move(target), std::move(sent))).value_or(core::Json());
  });
  return answer;
}

}  // namespace velna::cli::testing
