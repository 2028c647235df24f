/*
 * Reads the summary of a PDF, Word or PowerPoint file. documentKind picks the kind from the type
 * or the extension, and readDocumentFacts sends PDFs to Poppler and both Office kinds to the zip
 * reader. The PDF path takes the page count and the Info title and, when there are pages, draws
 * the first page into a thumbnail data address; picture, timeout and vips failures there drop only
 * the thumbnail. The Office path reads the page or slide count from docProps/app.xml and the title
 * from docProps/core.xml, each part capped at one megabyte. Titles are trimmed, and a blank one
 * becomes no title.
 */
#include "core/preparation/document_summary.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <zip.h>

#include "core/preparation/inline_images.h"
#include "core/preparation/office_properties.h"
#include "core/preparation/picked_kind.h"
#include "core/preparation/picture_codec.h"

namespace velna::core {
namespace {

// Office property parts are a few kilobytes; a larger one is not read.
constexpr zip_uint64_t kMaxPropertyPart = 1 << 20;
// Target longer edge of the thumbnail in pixels; firstPageThumbnail derives the render resolution
// from it.
constexpr double kThumbnailEdge = 480;
// Passed to thumbnailAddress as its Deadline; a PreparationTimedOut thrown from there is caught in
// pdfFacts and only loses the thumbnail.
constexpr std::chrono::milliseconds kThumbnailBudget{8000};

// Matched as prefixes in documentKind, so a type that carries parameters after it still matches.
constexpr std::string_view kDocxType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
constexpr std::string_view kPptxType = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

// Strips spaces, tabs and line breaks at both ends, and turns an empty or all-blank title into
// nothing rather than an empty string. For example, "  Quarterly report " becomes "Quarterly
// report".
std::optional<std::string> trimmedTitle(std::string title) {
  const auto first = title.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const auto last = title.find_last_not_of(" \t\r\n");
  return title.substr(first, last - first + 1);
}

// Installs a handler that discards Poppler's debug and error messages. call_once makes this happen
// once per process, even when the first calls are concurrent.
void quietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// The first page drawn at a scale that makes its longer edge 480 pixels.
std::optional<std::string> firstPageThumbnail(const poppler::document& document) {
  // Page 0 is owned here and freed on return; a null page gives no thumbnail.
  const std::unique_ptr<poppler::page> page(document.create_page(0));
  if (!page) return std::nullopt;
  const poppler::rectf box = page->page_rect();
  const double longest = std::max(box.width(), box.height());
  // Written as a negated test so that NaN is rejected along with zero and negative sizes.
  if (!(longest > 0)) return std::nullopt;
  // PDF points are 1/72 inch, so this resolution maps the longer edge to 480 pixels. A 200 by 100
  // point page gives 72 × 480 / 200 = 172.8 DPI and a 480 by 240 drawing.
  const double resolution = 72.0 * kThumbnailEdge / longest;
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image drawn = renderer.render_page(page.get(), resolution, resolution);
  // Guards the raw read below: the buffer must be ARGB32 and non-empty, and each row must hold at
  // least width × 4 bytes.
  if (!drawn.is_valid() || drawn.format() != poppler::image::format_argb32 || drawn.width() <= 0 ||
      drawn.height() <= 0 || drawn.bytes_per_row() < drawn.width() * 4) {
    return std::nullopt;
  }
  // 32-bit words 0xAARRGGBB, so B, G, R, A in memory; the page is opaque.
  vips::VImage bgrx = pictureFromPixels(reinterpret_cast<const std::uint8_t*>(drawn.const_data()), drawn.width(),
                                        drawn.height(), 4, static_cast<std::size_t>(drawn.bytes_per_row()));
  // Takes bands 2, 1 and 0 (R, G, B), drops band 3 (the alpha) and tags the result as sRGB.
  const vips::VImage rgb = vips::VImage::bandjoin(std::vector<vips::VImage>{bgrx[2], bgrx[1], bgrx[0]})
                               .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // copy_memory makes the pixels a finished in-memory image before thumbnailAddress reads them.
  return thumbnailAddress(rgb.copy_memory(), Deadline(kThumbnailBudget));
}

std::optional<DocumentFacts> pdfFacts(const std::filesystem::path& file) {
  quietPoppler();
  // A locked, password-protected document gives nothing, just as a file that fails to load does.
  const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
  if (!document || document->is_locked()) return std::nullopt;
  DocumentFacts facts;
  facts.summary.kind = DocKind::Pdf;
  // The page count stays unset when Poppler reports zero pages.
  if (document->pages() > 0) facts.summary.pages = document->pages();
  const poppler::byte_array title = document->info_key("Title").to_utf8();
  facts.summary.title = trimmedTitle(std::string(title.begin(), title.end()));
  // Any of the three caught failures leaves the thumbnail unset, while the kind, page count and
  // title are still returned.
  try {
    if (document->pages() > 0) facts.thumbnail = firstPageThumbnail(*document);
  } catch (const PictureUnreadable&) {
  } catch (const PreparationTimedOut&) {
  } catch (const vips::VError&) {
  }
  return facts;
}

// Deleters for unique_ptr; zip_discard closes the read-only archive without writing anything back.
struct ZipClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A part of the archive as text; nothing when it is missing or too large.
std::optional<std::string> readPart(zip_t* archive, const char* name) {
  // A missing entry, an unknown size or a size over kMaxPropertyPart each give nothing. A
  // two-megabyte app.xml therefore yields no page count at all, even though its first bytes hold
  // one.
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive, name, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > kMaxPropertyPart) {
    return std::nullopt;
  }
  const std::unique_ptr<zip_file_t, ZipFileClose> part(zip_fopen(archive, name, 0));
  if (!part) return std::nullopt;
  // The stated size is the archive's word; reading stops at the limit anyway.
  std::string text(static_cast<std::size_t>(stat.size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    // Short reads loop; an error or an early end keeps what was read so far, so the text may be
    // shorter than the stated size.
    const zip_int64_t read = zip_fread(part.get(), text.data() + filled, text.size() - filled);
    if (read <= 0) break;
    filled += static_cast<std::size_t>(read);
  }
  text.resize(filled);
  return text;
}

std::optional<DocumentFacts> officeFacts(const std::filesystem::path& file, DocKind kind) {
  int error = 0;
  const std::unique_ptr<zip_t, ZipClose> archive(zip_open(file.c_str(), ZIP_RDONLY, &error));
  if (!archive) return std::nullopt;
  DocumentFacts facts;
  facts.summary.kind = kind;
  if (const std::optional<std::string> app = readPart(archive.get(), "docProps/app.xml")) {
    // Reads Slides for PowerPoint and Pages otherwise, and ignores the other element. A pptx
    // holding Pages 7 and Slides 12 reports 12.
    facts.summary.pages = xmlElementCount(*app, kind == DocKind::Pptx ? "Slides" : "Pages");
    // A zero count is treated the same as no count.
    if (facts.summary.pages == 0) facts.summary.pages.reset();
  }
  if (const std::optional<std::string> core = readPart(archive.get(), "docProps/core.xml")) {
    if (std::optional<std::string> title = xmlElementText(*core, "dc:title")) facts.summary.title = trimmedTitle(std::move(*title));
  }
  return facts;
}

}  // namespace

std::optional<DocKind> documentKind(std::string_view name, std::string_view mime) {
  const std::string extension = lowerExtension(name);
  // A non-empty type wins over the extension, which counts only when the type is empty. So "a.pdf"
  // sent as text/plain gives nothing.
  if (mime.starts_with("application/pdf") || (mime.empty() && extension == "pdf")) return DocKind::Pdf;
  if (mime.starts_with(kDocxType) || (mime.empty() && extension == "docx")) return DocKind::Docx;
  if (mime.starts_with(kPptxType) || (mime.empty() && extension == "pptx")) return DocKind::Pptx;
  // Pickers often call any file "application/octet-stream".
  if (mime == "application/octet-stream") return documentKind(name, "");
  return std::nullopt;
}

std::optional<DocumentFacts> readDocumentFacts(const std::filesystem::path& file, DocKind kind) {
  // Every kind other than Pdf goes to the zip reader, which uses the kind only to choose between
  // Slides and Pages.
  if (kind == DocKind::Pdf) return pdfFacts(file);
  return officeFacts(file, kind);
}

}  // namespace velna::core
