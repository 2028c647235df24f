// The local stand-in service, started for a test on a free port with a data
// folder of its own and stopped when the test ends.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace velna::core::testing {

class Devserver {
 public:
  // Raises std::runtime_error with the server's error output when it does
  // not start. `arguments` go to the devserver's command line as well.
  explicit Devserver(std::vector<std::string> arguments = {});
  ~Devserver();
  // Stops the server and starts it again on the same port and data.
  void restart();
  // Stops the server; start() brings it back on the same port and data, so
  // origin() stays what clients were given.
  void stop();
  void start();
  Devserver(const Devserver&) = delete;
  Devserver& operator=(const Devserver&) = delete;

  const std::string& origin() const { return origin_; }
  // Everything the server has written to its output so far: the codes and
  // links it "sends" by text message and e-mail are read from here.
  std::string output() const;

 private:
  void launch(const std::string& port);
  void end();

  std::string folder_;
  std::vector<std::string> arguments_;
  pid_t pid_ = -1;
  std::string origin_;
};

}  // namespace velna::core::testing
