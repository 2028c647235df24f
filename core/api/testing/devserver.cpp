#include "core/api/testing/devserver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velna::core::testing {

namespace {

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Building the devserver first (npm) can take a while on a cold tree.
constexpr auto kStartLimit = std::chrono::minutes(5);

// Held while a devserver starts: the launcher rebuilds a stale devserver,
// and two builds at once would remove each other's output.
class StartLock {
 public:
  // Opens or creates a lock file in the temporary directory that every test process shares, then
  // blocks until it holds an exclusive lock. Closing the descriptor in the destructor releases the
  // lock. If the open fails, the start goes on unlocked.
  StartLock() : fd_(open((std::filesystem::temp_directory_path() / "velna-devserver-start.lock").c_str(),
                         O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~StartLock() {
    if (fd_ >= 0) close(fd_);
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

 private:
  int fd_;
};

}  // namespace

Devserver::Devserver(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velna-api-devserver-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder for the devserver");
  folder_ = pattern;
  try {
    // Port "0" leaves the choice of port to the devserver, and the origin it announces records the
    // one it got. A failed start removes the folder before rethrowing, because the destructor does
    // not run for a constructor that throws.
    launch("0");
  } catch (...) {
    std::filesystem::remove_all(folder_);
    throw;
  }
}

void Devserver::restart() {
  stop();
  start();
}

void Devserver::stop() { end(); }

void Devserver::start() {
  if (pid_ > 0) return;
  // A positive pid means the process still runs, so nothing happens. The port is the text after
  // the last colon of the origin; an origin ending ":4317" gives "4317". The origin is cleared so
  // that launch's loop waits for the new announcement.
  const std::string port = origin_.substr(origin_.rfind(':') + 1);
  origin_.clear();
  launch(port);
}

void Devserver::launch(const std::string& port) {
  const StartLock lock;
  const std::string data = folder_ + "/data";
  const std::string out = folder_ + "/out";
  const std::string err = folder_ + "/err";
  const std::string script = std::string(VELNA_SOURCE_DIR) + "/scripts/devserver";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> arguments{script, "--port", port, "--data", data};
  arguments.insert(arguments.end(), arguments_.begin(), arguments_.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, script.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + script);

  constexpr std::string_view kListening = "devserver listening on ";
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  // Rereads the whole output file on each pass every 50 ms. The origin is taken only once its line
  // ends in a newline, so a half-written line is never read as the address.
  while (origin_.empty()) {
    const std::string output = readFile(out);
    const std::size_t line = output.find(kListening);
    const std::size_t end = line == std::string::npos ? line : output.find('\n', line);
    if (end != std::string::npos) {
      origin_ = output.substr(line + kListening.size(), end - line - kListening.size());
      break;
    }
    int status = 0;
    // WNOHANG checks without blocking whether the child has exited. On exit, or past the
    // five-minute limit, a still-running child is killed and reaped, and the text of the error
    // file is raised.
    const bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
      throw std::runtime_error("the devserver did not start: " + readFile(err));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string Devserver::output() const { return readFile(folder_ + "/out"); }

void Devserver::end() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

Devserver::~Devserver() {
  end();
  std::filesystem::remove_all(folder_);
}

}  // namespace velna::core::testing
