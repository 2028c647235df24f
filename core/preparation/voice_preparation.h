// Voice recordings: named "Voice message." plus an extension from their
// type, with the duration and waveform of the decoded audio.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preparation/deadline.h"

namespace velna::core {

struct VoiceFacts {
  double duration = 0;  // seconds, rounded to 0.1
  std::vector<double> waveform;
};

// Decodes the first audio stream's first channel; raises MediaUnreadable
// or PreparationTimedOut.
VoiceFacts readVoiceFacts(const std::filesystem::path& recording, const Deadline& deadline);

// "Voice message." + the extension the type names ("audio/webm;codecs=opus" → "webm").
std::string voiceMessageName(std::string_view mime);

}  // namespace velna::core
