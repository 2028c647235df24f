/*
 * Registers five spool commands on a dispatcher, each as a handler that forwards to one HostSpool
 * method and turns its result into an Answer. Every handler captures the spool by reference, so
 * the spool must outlive the dispatcher's use of them. Only spool_write takes a raw body, with its
 * id and offset in headers; the other four read their arguments from the call's JSON.
 */
#include "host/io/spool_commands.h"

#include <string>

#include "host/io/transfer_rules.h"

namespace velna::host {

void installSpoolCommands(Dispatcher& dispatcher, core::HostSpool& spool) {
  // A spool failure is a core::SpoolError whose text is the answer.
  dispatcher.handleNow("spool_write", [&spool](const Call& call) -> Answer {
    // A write sent as JSON rather than raw bytes gets the same text as a bad offset, before any
    // header is read.
    if (!call.isRaw) return Failure{std::string(kUnreadablePiece)};
    // A missing id is an empty one, which the id rule refuses.
    const auto id = call.headers.find("x-velna-id");
    const auto offset = offsetHeader(call.headers);
    // A missing or malformed offset stops here, so the spool is never reached with a guessed
    // offset.
    if (!offset) return Failure{std::string(kUnreadablePiece)};
    spool.write(id == call.headers.end() ? std::string_view() : std::string_view(id->second), *offset,
                core::asBytes(call.raw));
    return nullptr;
  });

  dispatcher.handleNow("spool_size", [&spool](const Call& call) -> Answer {
    const auto size = spool.size(call.args["id"].get_ref<const std::string&>());
    // A missing id, or a file without a valid spool header, gives JSON null rather than a failure.
    return size ? nlohmann::json(*size) : nlohmann::json(nullptr);
  });

  dispatcher.handleNow("spool_read", [&spool](const Call& call) -> Answer {
    const auto bytes = spool.read(call.args["id"].get_ref<const std::string&>(), call.args["start"].get<std::uint64_t>(),
                                  call.args["end"].get<std::uint64_t>());
    return RawBytes{std::string(core::asText(bytes))};
  });

  dispatcher.handleNow("spool_delete", [&spool](const Call& call) -> Answer {
    spool.remove(call.args["id"].get_ref<const std::string&>());
    return nullptr;
  });

  dispatcher.handleNow("spool_ids", [&spool](const Call&) -> Answer { return spool.ids(); });
}

}  // namespace velna::host
