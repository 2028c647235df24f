// Rules and texts shared by the commands that receive a file in pieces
// (saves and the upload spool).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velna::host {

// Every file is limited to 2 GiB, counted as offset plus length of a piece.
inline constexpr std::uint64_t kMaxFileBytes = 2147483648;

inline constexpr std::string_view kUnreadablePiece = "Velna could not read that file.";
inline constexpr std::string_view kOutOfOrder = "Parts of this file arrived out of order.";
inline constexpr std::string_view kTooLarge = "Files can be up to 2 GB.";

// True when offset + length stays within the limit (without overflowing).
bool fitsFileLimit(std::uint64_t offset, std::uint64_t length);

// Printable ASCII from "!" to "~".
bool isVisibleAscii(std::string_view text);

// The header "x-velna-offset" as an unsigned 64-bit decimal number (an
// optional leading "+" allowed); nothing when it is missing, empty, not
// visible ASCII or not such a number.
std::optional<std::uint64_t> offsetHeader(const std::map<std::string, std::string>& headers);

// `prefix` followed by the system's text for `error`.
std::string withSystemText(std::string_view prefix, int error);

}  // namespace velna::host
