// The failures of preparing an attachment that the user is told about, with
// their exact texts. Every other failure drops optional metadata instead.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velna::core {

class PreparationFailed : public std::runtime_error {
 public:
  explicit PreparationFailed(std::string_view text) : std::runtime_error(std::string(text)) {}
};

namespace preparation_texts {

inline constexpr std::string_view kPhotoLocation =
    "This photo could not be sent without where it was taken. Try another copy of it.";
inline constexpr std::string_view kNoSmallerCopy = "A smaller copy of this photo could not be made.";
inline constexpr std::string_view kNoPicture = "This video has no picture this device can show.";
inline constexpr std::string_view kHeicEmpty = "This HEIC photo has no picture in it.";
inline constexpr std::string_view kHeicUnreadable = "This HEIC photo could not be read.";
// A video whose location cannot be removed is not sent with it.
inline constexpr std::string_view kVideoLocation =
    "This video could not be sent without where it was taken. Try another copy of it.";

}  // namespace preparation_texts
}  // namespace velna::core
