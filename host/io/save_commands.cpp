/*
 * Registers the four save commands. save_begin asks the picker for a place and replies later, from
 * the picker's callback. The other three answer at once, writing, finishing or aborting a save
 * through the Saves table by its id.
 */
#include "host/io/save_commands.h"

#include "host/io/file_saves.h"
#include "host/io/transfer_rules.h"

namespace velna::host {

std::optional<std::string> beginChosenSave(Saves& saves, const SaveChoice& choice) {
  // A cancelled dialog is answered with null, not a failure.
  if (choice.cancelled) return std::nullopt;
  return beginSave(saves, choice.localPath);
}

void installSaveCommands(Dispatcher& dispatcher, Saves& saves, SaveTargetPicker pickTarget) {
  // Failures are SaveErrors whose text is the answer.
  dispatcher.handle("save_begin", [&saves, pickTarget = std::move(pickTarget)](Call call, Reply reply) {
    pickTarget(cleanSaveName(call.args["name"].get_ref<const std::string&>()), [&saves, reply](SaveChoice choice) {
      try {
        const auto id = beginChosenSave(saves, choice);
        reply(id ? nlohmann::json(*id) : nlohmann::json(nullptr));
      } catch (const SaveError& error) {
        // This runs later, inside the picker's callback, so a SaveError is caught here and sent as
        // the reply.
        reply(Failure{error.what()});
      }
    });
  });

  dispatcher.handleNow("save_write", [&saves](const Call& call) -> Answer {
    // A piece must be raw bytes with a visible-ASCII save id and a readable offset. A missing or
    // unreadable id answers kSaveStopped; the other faults answer kUnreadablePiece.
    if (!call.isRaw) return Failure{std::string(kUnreadablePiece)};
    const auto id = call.headers.find("x-velna-save");
    if (id == call.headers.end() || !isVisibleAscii(id->second)) return Failure{std::string(kSaveStopped)};
    const auto offset = offsetHeader(call.headers);
    if (!offset) return Failure{std::string(kUnreadablePiece)};
    writeSave(saves, id->second, *offset, call.raw);
    return nullptr;
  });

  dispatcher.handleNow("save_finish", [&saves](const Call& call) -> Answer {
    finishSave(saves, call.args["id"].get_ref<const std::string&>(), call.args["size"].get<double>());
    return nullptr;
  });

  dispatcher.handleNow("save_abort", [&saves](const Call& call) -> Answer {
    abortSave(saves, call.args["id"].get_ref<const std::string&>());
    return nullptr;
  });
}

}  // namespace velna::host
