#include "tools/cli/cli_output.h"

namespace velna::cli {

void printLine(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  // Another program reading the pipe sees each line as it comes.
  std::fflush(stream);
}

}  // namespace velna::cli
