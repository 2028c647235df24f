// Attachments on their way out as their conversations show them: one row
// per item, like the outbox's echoes, with the upload's state for the page.
// Items handed to the outbox are left out (its echo shows them).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/chats/client_state.h"
#include "core/uploads/upload_queue.h"

namespace velna::core {

// Rows by view key, in the order the items were added.
std::map<std::string, View> uploadRows(const std::vector<UploadView>& uploads, const Json& me);

}  // namespace velna::core
