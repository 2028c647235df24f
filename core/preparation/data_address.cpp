/*
 * Builds an inline data address by appending the type, the fixed ";base64," marker and the Base64
 * text of the bytes to "data:".
 */
#include "core/preparation/data_address.h"

#include "core/primitives/base64.h"

namespace velna::core {

std::string dataAddress(std::string_view mime, std::span<const std::uint8_t> bytes) {
  std::string address = "data:";
  address += mime;
  address += ";base64,";
  address += base64Encode(bytes);
  return address;
}

}  // namespace velna::core
