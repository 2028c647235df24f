/*
 * Replaces the running process with a fresh start of the program. It releases the single-instance
 * name, builds a null-terminated argv from the given strings and calls execv, which returns only
 * on failure.
 */
#include "host/updates/program_restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/app/single_instance.h"

namespace velna::host {

void startProgramAgain(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  releaseSingleInstance();
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "Velna could not start again: %s\n", std::strerror(errno));
}

}  // namespace velna::host
