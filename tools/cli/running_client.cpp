/*
 * Builds and runs a core ConnectedClient for one velna-cli account from its data folder. start
 * opens the user's store on the worker thread, wires up token and pickle-key callbacks that read
 * the shared account, and adds the transport and media folders before starting the client; finish
 * winds the client down. The header's messenger and media accessors dereference client_, so they
 * need start to have run first. runOnLoop drives one coroutine to its end on a fresh event loop
 * and answers its code, or rethrows what it raised.
 */
#include "tools/cli/running_client.h"

#include <exception>
#include <optional>

#include "core/api/relay_transport.h"
#include "core/runtime/deferred.h"
#include "core/runtime/event_loop.h"
#include "core/store/database.h"
#include "host/io/upload_spool.h"

namespace velna::cli {

namespace {

constexpr std::string_view kDeviceName = "velna-cli";
// The service knows desktop, web and phone devices; this is a desktop one.
constexpr std::string_view kPlatform = "desktop";

// Each call answers a fresh copy of the key; the shared_ptr keeps the account alive while the task
// runs.
core::Task<core::SecretBytes> copyPickleKey(std::shared_ptr<const CliAccount> account) {
  co_return core::SecretBytes::copyOf(account->pickleKey.view());
}

// Attachments wait in the data folder's spool until they are sent, so a
// send that is cut short goes on at the next start; files are prepared in a
// private folder beside it.
core::MediaLinks mediaLinks(const std::filesystem::path& folder) {
  std::filesystem::path work = folder / "preparing";
  std::error_code ignored;
  // Errors are ignored here, so a folder that cannot be made or restricted shows up only when it
  // is used.
  std::filesystem::create_directories(work, ignored);
  // owner_all restricts the preparing folder to the owner.
  std::filesystem::permissions(work, std::filesystem::perms::owner_all, ignored);
  std::filesystem::create_directories(folder / "upload-spool", ignored);
  auto spool = std::make_shared<host::FolderSpool>(
      [spoolFolder = folder / "upload-spool"]() -> std::optional<std::filesystem::path> { return spoolFolder; });
  return core::MediaLinks{std::move(spool), nullptr, std::move(work), folder / "media-cache"};
}

}  // namespace

RunningClient::RunningClient(std::filesystem::path folder, CliAccount account,
                             std::shared_ptr<core::Transport> transport)
    : folder_(std::move(folder)),
      account_(std::make_shared<CliAccount>(std::move(account))),
      transport_(transport ? std::move(transport) : std::make_shared<core::RelayTransport>()) {}

core::Task<void> RunningClient::start() {
  const std::string userId = myId();
  const std::string name = core::Database::nameFor(userId);
  const std::filesystem::path folder = folder_;
  // The store is opened on worker_'s executor.
  core::Database store = co_await core::Database::open(folder, name, worker_.executor());
  core::ClientOptions options{
      .socketUrl = {},
      .token = [account = account_] { return std::optional<std::string>(account->token); },
      .pickleKey = [account = account_] { return copyPickleKey(account); },
  };
  core::ClientSetup setup{.user = account_->user,
                          .ownerId = userId,
                          .store = std::move(store),
                          .oldStores = {},
                          .deviceName = std::string(kDeviceName),
                          .device = std::string(kPlatform),
                          .options = std::move(options),
                          .onNewDevice = {}};
  core::ClientLinks links{.origin = account_->server,
                          .transport = transport_,
                          .signedOut = [ended = ended_]() mutable {
                            // The settled check keeps a repeated sign-out from resolving the
                            // signal a second time.
                            if (!ended.settled()) ended.resolve({});
                          },
                          .meUpdated = {},
                          .media = mediaLinks(folder)};
  // client_ is set before start runs, so finish can still wind down a client whose start failed.
  client_ = std::make_shared<core::ConnectedClient>(std::move(setup), std::move(links));
  core::Json user = account_->user;
  // start takes the user by rvalue, so a copy is passed and account_->user stays intact.
  co_await client_->start(std::move(user));
}

core::Task<void> RunningClient::finish() {
  // Does nothing when start never got as far as making the client.
  if (client_) co_await client_->finish();
}

int runOnLoop(const std::function<core::Task<int>()>& body) {
  core::EventLoop loop;
  // Stays 1 unless body completes and sets the code.
  int code = 1;
  std::exception_ptr failure;
  // Capturing by reference holds because loop.run blocks in this frame until stop is called.
  loop.post([&] {
    core::spawn(core::withCaptures([&]() -> core::Task<void> {
                  code = co_await body();
                  loop.stop();
                }),
                [&](std::exception_ptr error) {
                  failure = error;
                  loop.stop();
                });
  });
  loop.run();
  // The error is rethrown only after the loop has finished, on the caller's stack.
  if (failure) std::rethrow_exception(failure);
  return code;
}

}  // namespace velna::cli
