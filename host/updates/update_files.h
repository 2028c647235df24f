// The update checker's transfers and file work: the manifest and the update
// file over libcurl, the file written beside the program, and the install
// that renames it over the program in one step, so an install that fails
// never leaves a broken program behind. Blocking: the update worker's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velna::host {

// An update file larger than this is refused while it arrives.
inline constexpr std::uint64_t kUpdateFileLimit = 2ull << 30;

struct Transfer {
  bool loopbackOnly = false;
  const std::atomic<bool>* stop = nullptr;  // set: the transfer ends failed
};

// The body of a GET with a 2xx answer, at most `limit` bytes; raises
// std::runtime_error otherwise.
std::string fetchText(const std::string& address, std::size_t limit, const Transfer& transfer);

// Downloads `address` into a new file in `folder` (named after `program`),
// checking its size against a plain decimal Content-Length when there is
// one; answers the file. Nothing is left behind when it raises.
std::filesystem::path downloadBeside(const std::string& address, const std::filesystem::path& program,
                                     const Transfer& transfer);

// The Content-Length value when it is a plain decimal number.
std::optional<std::uint64_t> plainLength(std::string_view value);

// Makes `file` executable like `program`, syncs it and renames it over
// `program`, then syncs the folder. Removes `file` when it raises.
void installOver(const std::filesystem::path& file, const std::filesystem::path& program);

// The file this process was started from: the AppImage when the program
// runs from one ($APPIMAGE), else its executable. Read once at start, before
// an install renames anything over it.
std::filesystem::path programFile(bool appImage);

}  // namespace velna::host
