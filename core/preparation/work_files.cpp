/*
 * Reads whole files into memory and writes prepared copies under random names in a work folder.
 * newWorkFile builds the name from "prepared-", 16 hex digits from eight random bytes, and the
 * given extension. writeWorkFile writes the bytes to such a path and raises std::runtime_error if
 * the stream reports an error.
 */
#include "core/preparation/work_files.h"

#include <fstream>
#include <stdexcept>

#include "core/primitives/random.h"

namespace velna::core {

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // Both the stream and the size query must succeed before the buffer is sized.
  if (!in || error) throw std::runtime_error("the picked file cannot be read");
  std::vector<std::uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A short read, as when the file shrinks after its size was taken, counts as unreadable.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) throw std::runtime_error("the picked file cannot be read");
  return bytes;
}

std::filesystem::path newWorkFile(const std::filesystem::path& workDir, std::string_view extension) {
  std::filesystem::create_directories(workDir);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "prepared-";
  // Each byte becomes two hex digits, high nibble first: 0x3c → "3c".
  for (const std::uint8_t byte : randomBytes(8)) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0x0F];
  }
  name += '.';
  name += extension;
  return workDir / name;
}

std::filesystem::path writeWorkFile(const std::filesystem::path& workDir, std::string_view extension,
                                    std::span<const std::uint8_t> bytes) {
  const std::filesystem::path path = newWorkFile(workDir, extension);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error also shows in the check below.
  out.close();
  if (!out) throw std::runtime_error("a prepared copy cannot be written");
  return path;
}

}  // namespace velna::core
