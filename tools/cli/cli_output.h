// One line of velna-cli's output, written at once.
#pragma once

#include <cstdio>
#include <string_view>

namespace velna::cli {

void printLine(std::FILE* stream, std::string_view line);

}  // namespace velna::cli
