// Composer drafts, kept sealed in the user's store under "draft:" and the
// view key, so an unfinished message survives closing the chat and the
// program. Reading and writing are best effort: a store that fails reads
// as no draft and drops the write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime/task.h"
#include "core/store/sealed_store.h"
#include "core/web/address.h"

namespace velna::core {

std::string draftKey(std::string_view viewKey);

// The composer value a stored draft holds, or null when it has no text body.
Json composerValueOf(const Json& stored);

// The record to keep for a composer value, or null when the value (null, or
// a blank body) means the draft is cleared.
Json draftRecord(const Json& value, std::int64_t nowMs);

// The kept draft's composer value, or null.
Task<Json> loadDraft(SealedStore store, std::string viewKey);
// Keeps, replaces or clears the draft; a value equal to the kept one writes
// nothing.
Task<void> saveDraft(SealedStore store, std::string viewKey, Json value, std::int64_t nowMs);

}  // namespace velna::core
