/*
 * Tests the Office XML readers directly and the document summary through prepareAttachment. PDFs
 * and zip archives are built on the spot in a temporary folder. The tests check that kind, page
 * count, title and thumbnail land in the prepared metadata, and that an unreadable file still goes
 * as a file with only its name and type.
 */
#include "core/preparation/document_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <zip.h>

#include "core/content/validator.h"
#include "core/preparation/office_properties.h"
#include "core/preparation/preparation_fixtures.h"
#include "core/preparation/prepare_attachment.h"

namespace velna::core {
namespace {

using testing::TempFolder;

TEST(OfficeProperties, ElementText) {
  struct Case {
    const char* xml;
    const char* name;
    std::optional<std::string> text;
  };
  // Cases covering each behaviour of xmlElementText. A prefix on the XML element is accepted for
  // an unprefixed name, but a different prefix is not. Nested elements are dropped while their
  // surrounding spaces stay. A self-closed element gives an empty string, and an unclosed one
  // gives nothing. Named, decimal and hex entities are decoded, unknown or malformed ones are
  // kept, &#0; vanishes, and a bare & stays.
  const Case cases[] = {
      {"<Properties><Pages>12</Pages></Properties>", "Pages", "12"},
      {"<ep:Properties><ep:Pages>3</ep:Pages></ep:Properties>", "Pages", "3"},
      {"<PagesCount>1</PagesCount><Pages>2</Pages>", "Pages", "2"},
      {"<dc:title>A &amp; B &lt;C&gt; &#233;&#x263A;</dc:title>", "dc:title", "A & B <C> \xC3\xA9\xE2\x98\xBA"},
      {"<x:title>wrong prefix</x:title>", "dc:title", std::nullopt},
      {"<dc:title lang=\"en\">With <b>bold</b> text</dc:title>", "dc:title", "With  text"},
      {"<dc:title/>", "dc:title", ""},
      {"<dc:title>never closed", "dc:title", std::nullopt},
      {"<dc:title", "dc:title", std::nullopt},
      {"<dc:title>&bogus; &#xZZ; &#0; & plain</dc:title>", "dc:title", "&bogus; &#xZZ;  & plain"},
      {"", "Pages", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlElementText(c.xml, c.name), c.text) << c.xml;
}

TEST(OfficeProperties, TagsLeftOpenEndAtTheNextTag) {
  // Each unfinished tag's name stops at the next '<': read to the end of
  // the text instead, four megabytes of them would take hours.
  std::string open;
  // 2 << 20 is 2,097,152 repetitions of two bytes, about four megabytes of unfinished tags.
  for (int i = 0; i < 2 << 20; ++i) open += "<a";
  EXPECT_EQ(xmlElementText(open + "<Pages>4</Pages>", "Pages"), "4");
  // The unfinished opening is cut at the next '<', and the element still reads as x.
  EXPECT_EQ(xmlElementText("<dc:title<b>x</dc:title>", "dc:title"), "x");
}

TEST(OfficeProperties, Counts) {
  struct Case {
    const char* xml;
    std::optional<std::int64_t> count;
  };
  // A count accepts surrounding whitespace and values from 0 to 100000. Above 100000, negative,
  // trailing non-digits, empty or beyond 64 bits all give nothing.
  const Case cases[] = {
      {"<Slides> 24\n</Slides>", 24}, {"<Slides>0</Slides>", 0},          {"<Slides>100000</Slides>", 100000},
      {"<Slides>100001</Slides>", std::nullopt}, {"<Slides>-1</Slides>", std::nullopt}, {"<Slides>4x</Slides>", std::nullopt},
      {"<Slides></Slides>", std::nullopt},       {"<Slides>99999999999999999999</Slides>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlElementCount(c.xml, "Slides"), c.count) << c.xml;
}

TEST(DocumentSummary, KindFromTypeOrExtension) {
  struct Case {
    const char* name;
    const char* mime;
    std::optional<DocKind> kind;
  };
  // The type decides first, and octet-stream defers to the extension, which matches in any case. A
  // .doc file or an application/msword type gives no kind.
  const Case cases[] = {
      {"a.pdf", "application/pdf", DocKind::Pdf},
      {"a.PDF", "", DocKind::Pdf},
      {"a.pdf", "application/octet-stream", DocKind::Pdf},
      {"a.pdf", "text/plain", std::nullopt},
      {"report", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", DocKind::Docx},
      {"deck.pptx", "", DocKind::Pptx},
      {"old.doc", "application/msword", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(documentKind(c.name, c.mime), c.kind) << c.name << " " << c.mime;
}

// A PDF of `pages` empty pages whose information names a title. The cross
// reference table is left for the reader to rebuild.
std::string pdf(int pages, std::string_view title) {
  std::string kids;
  // Pages are objects 10, 11 and so on, so they never clash with the catalog (1), the page tree
  // (2) or the info dictionary (3).
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + i) + " 0 R ";
  std::string text = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  text += "2 0 obj << /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >> endobj\n";
  text += "3 0 obj << /Title (" + std::string(title) + ") >> endobj\n";
  for (int i = 0; i < pages; ++i) {
    // Each page is 200 by 100 points, so the thumbnail is drawn at 172.8 DPI and comes out 480 by
    // 240.
    text += std::to_string(10 + i) + " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >> endobj\n";
  }
  text += "trailer << /Root 1 0 R /Info 3 0 R >>\n%%EOF\n";
  return text;
}

TEST(DocumentSummary, PdfPagesTitleAndThumbnail) {
  const TempFolder folder;
  // The title is padded with spaces so that the trimming is checked.
  testing::writeBytes(folder / "report.pdf", testing::bytesOf(pdf(3, "  Quarterly report ")));
  const PreparedAttachment prepared =
      prepareAttachment(folder / "report.pdf", folder / "work", {.name = "report.pdf", .mime = "application/pdf"});
  EXPECT_EQ(prepared.kind, MediaKind::File);
  EXPECT_EQ(prepared.meta.mime, "application/pdf");
  ASSERT_TRUE(prepared.meta.doc);
  EXPECT_EQ(prepared.meta.doc->kind, DocKind::Pdf);
  EXPECT_EQ(prepared.meta.doc->pages, 3);
  EXPECT_EQ(prepared.meta.doc->title, "Quarterly report");
  ASSERT_TRUE(prepared.meta.thumbnail);
  EXPECT_TRUE(validateInlineImage(*prepared.meta.thumbnail));
  EXPECT_FALSE(prepared.output);
}

void writeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, text] : parts) {
    // With freep set to 0, libzip does not take the buffer. The strings must outlive zip_close,
    // which is where libzip reads them; they do, because parts is held by the caller.
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

TEST(DocumentSummary, OfficeFilesReadTheirProperties) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> parts;
    DocKind kind;
    std::optional<std::int64_t> pages;
    std::optional<std::string> title;
  };
  const std::string core = "<cp:coreProperties><dc:title>Plan &amp; budget</dc:title></cp:coreProperties>";
  // A docx with Slides still reports Pages, and a pptx without core.xml has no title. A docx
  // without docProps has neither, and an app.xml over one megabyte is ignored.
  const std::vector<Case> cases = {
      {"plan.docx", {{"docProps/app.xml", "<Properties><Pages>7</Pages><Slides>2</Slides></Properties>"}, {"docProps/core.xml", core}},
       DocKind::Docx, 7, "Plan & budget"},
      {"deck.pptx", {{"docProps/app.xml", "<Properties><Pages>7</Pages><Slides>12</Slides></Properties>"}},
       DocKind::Pptx, 12, std::nullopt},
      {"empty.docx", {{"word/document.xml", "<w:document/>"}}, DocKind::Docx, std::nullopt, std::nullopt},
      {"huge.docx", {{"docProps/app.xml", "<Pages>5</Pages>" + std::string(2 << 20, ' ')}}, DocKind::Docx, std::nullopt, std::nullopt},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeZip(folder / c.name, c.parts);
    const PreparedAttachment prepared = prepareAttachment(folder / c.name, folder / "work", {.name = c.name, .mime = ""});
    // An empty type comes back as application/octet-stream, while the kind still comes from the
    // extension.
    EXPECT_EQ(prepared.meta.mime, "application/octet-stream");
    ASSERT_TRUE(prepared.meta.doc);
    EXPECT_EQ(prepared.meta.doc->kind, c.kind);
    EXPECT_EQ(prepared.meta.doc->pages, c.pages);
    EXPECT_EQ(prepared.meta.doc->title, c.title);
  }
}

TEST(DocumentSummary, WhatCannotBeReadGoesWithTypeAndNameOnly) {
  const TempFolder folder;
  for (const char* name : {"broken.pdf", "broken.docx"}) {
    // Bytes that are neither format fail to load as PDF or zip, so no summary or thumbnail is
    // made, yet the file is still sent.
    testing::writeBytes(folder / name, testing::bytesOf("neither a PDF nor a zip archive"));
    const PreparedAttachment prepared = prepareAttachment(folder / name, folder / "work", {.name = name, .mime = ""});
    EXPECT_EQ(prepared.kind, MediaKind::File) << name;
    EXPECT_EQ(prepared.meta.name, name);
    EXPECT_FALSE(prepared.meta.doc) << name;
    EXPECT_FALSE(prepared.meta.thumbnail) << name;
  }
}

}  // namespace
}  // namespace velna::core
