// The summary receivers see of a PDF, Word or PowerPoint file: its kind,
// page (or slide) count and title, and for PDF a first-page thumbnail.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/content/content.h"

namespace velna::core {

// Which document kind the type or, failing that, the name's extension says.
std::optional<DocKind> documentKind(std::string_view name, std::string_view mime);

struct DocumentFacts {
  DocSummary summary;
  std::optional<std::string> thumbnail;  // a data address
};

// Nothing when the file cannot be read as that kind.
std::optional<DocumentFacts> readDocumentFacts(const std::filesystem::path& file, DocKind kind);

}  // namespace velna::core
