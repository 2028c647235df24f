/*
 * Moves update data with libcurl and does the file work around an install. get runs one blocking
 * transfer into a Received, which either collects text up to a limit or streams to an open file,
 * and notes any Content-Length; fetchText uses the first mode and downloadBeside the second, into
 * a hidden temporary file beside the program that it removes on any failure. installOver gives
 * that file the program's permissions and renames it over the program, and programFile finds the
 * path to install over.
 */
#include "host/updates/update_files.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "host/updates/update_settings.h"

namespace velna::host {
namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// fd below 0 selects text mode bounded by limit; otherwise each chunk goes to fd and is counted in
// written. failed marks a write error, which get turns into an exception.
struct Received {
  std::string text;
  std::size_t limit = 0;
  int fd = -1;
  std::uint64_t written = 0;
  std::optional<std::uint64_t> announced;
  bool failed = false;
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view kName = "content-length:";
  // Matches the name ignoring case and trims spaces and the line ending, so "Content-Length:
  // 1024\r\n" gives 1024; a later such line replaces an earlier one, and a non-decimal value
  // empties announced.
  if (line.size() > kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    received->announced = plainLength(value);
  }
  return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t length = size * count;
  if (received->fd < 0) {
    // Returning less than length makes libcurl stop with a write error, so an oversized body fails
    // rather than being cut short.
    if (received->text.size() + length > received->limit) return 0;
    received->text.append(data, length);
    return length;
  }
  // write may take part of the chunk or be interrupted, so it loops, retrying on EINTR.
  for (std::size_t done = 0; done < length;) {
    const ssize_t wrote = ::write(received->fd, data + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      received->failed = true;
      return 0;
    }
    done += static_cast<std::size_t>(wrote);
  }
  received->written += length;
  return length;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stop = static_cast<const std::atomic<bool>*>(user);
  return stop != nullptr && stop->load() ? 1 : 0;
}

// One GET to the end; raises unless it answered 2xx in full.
void get(const std::string& address, Received& received, const Transfer& transfer, std::uint64_t maxSize) {
  if (!updateAddressAllowed(address, transfer.loopbackOnly)) {
    throw std::runtime_error("the update address is not one the program may use");
  }
  // Global setup runs once per process, on the first call; if it failed, every transfer throws.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  Easy easy(initialised ? curl_easy_init() : nullptr, curl_easy_cleanup);
  if (!easy) throw std::runtime_error("the transfer could not start");
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  // loopbackOnly allows plain http but no redirects; otherwise only https is used, redirects
  // included.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, transfer.loopbackOnly ? "http,https" : "https");
  // Release downloads may be redirected to a mirror, over https only; test
  // builds never leave this machine.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, transfer.loopbackOnly ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  // Less than 1 byte per second for 60 s aborts the transfer, so a stalled connection cannot hold
  // the worker.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxSize));
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(transfer.stop));
  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK || received.failed) throw std::runtime_error("the transfer failed");
  // A 4xx or 5xx answer completes without a libcurl error, so the status is checked separately.
  if (status < 200 || status > 299) throw std::runtime_error("the server refused the transfer");
}

void syncFolderOf(const std::filesystem::path& file) {
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

}  // namespace

std::optional<std::uint64_t> plainLength(std::string_view value) {
  // Digits only, at most 19, so strtoull cannot overflow: 19 nines is below 2^64. Empty, signed or
  // spaced values give nullopt.
  if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::strtoull(std::string(value).c_str(), nullptr, 10);
}

std::string fetchText(const std::string& address, std::size_t limit, const Transfer& transfer) {
  Received received;
  received.limit = limit;
  get(address, received, transfer, limit);
  return std::move(received.text);
}

std::filesystem::path downloadBeside(const std::string& address, const std::filesystem::path& program,
                                     const Transfer& transfer) {
  // A hidden name in the program's folder, e.g. /opt/app/prog gives /opt/app/.prog.update-XXXXXX,
  // keeps the file on the same filesystem so installOver's rename is one step; mkostemp fills in
  // the Xs.
  std::string name = (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
  Received received;
  received.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (received.fd < 0) throw std::runtime_error("no file for the update could be made beside the program");
  const std::filesystem::path file = name;
  try {
    get(address, received, transfer, kUpdateFileLimit);
    // Checked only when a plain Content-Length was seen; otherwise any size up to kUpdateFileLimit
    // is accepted.
    if (received.announced && *received.announced != received.written) {
      throw std::runtime_error("the update file arrived short");
    }
    if (::fsync(received.fd) != 0) throw std::runtime_error("the update file could not be written");
  } catch (...) {
    ::close(received.fd);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    throw;
  }
  ::close(received.fd);
  return file;
}

void installOver(const std::filesystem::path& file, const std::filesystem::path& program) {
  try {
    struct stat current {};
    // Copies the program's permission bits, or 0755 when it cannot be read, and always adds the
    // owner's execute bit.
    const mode_t mode = ::stat(program.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
    if (::chmod(file.c_str(), mode | S_IXUSR) != 0) throw std::runtime_error("the update could not be made runnable");
    if (::rename(file.c_str(), program.c_str()) != 0) throw std::runtime_error("the update could not be installed");
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    throw;
  }
  syncFolderOf(program);
}

std::filesystem::path programFile(bool appImage) {
  // The environment path is used only for an AppImage build and only when absolute; otherwise
  // /proc/self/exe is read, giving an empty path when it cannot be.
  if (const char* image = std::getenv("APPIMAGE"); appImage && image != nullptr && *image == '/') return image;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

}  // namespace velna::host
