// qvtl-peerload: loads an Email List with a general-purpose XML parser (pugixml DOM, libxml2
// SAX2 or expat), reads every ROW's attributes and touches their values, and reports the time
// and peak memory, to compare the list file reader with the tools people would reach for.
#include <expat.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/tools/Measure.h"
#include "bench/tools/ToolArguments.h"

namespace {

using qvtl::bench::Result;

constexpr std::size_t kChunk = 128 * 1024;

// What a parser saw: ROW elements and the total length of their attribute values.
struct Tally {
  std::uint64_t rows = 0;
  std::uint64_t valueBytes = 0;
};

// An open file descriptor, closed at the end of the scope.
class InputFile {
 public:
  explicit InputFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  }
  ~InputFile() { ::close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::size_t Read(void* buffer, std::size_t size) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n < 0) throw std::runtime_error("read failed");
    return static_cast<std::size_t>(n);
  }

 private:
  int fd_;
};

// pugixml with its default parse options (escapes decoded in place), then a walk over the rows.
Tally LoadWithPugixml(const std::string& path) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_file(path.c_str());
  if (!parsed) throw std::runtime_error(std::string("pugixml: ") + parsed.description());
  Tally tally;
  for (pugi::xml_node row : doc.child("DATAPACKET").child("ROWDATA").children("ROW")) {
    ++tally.rows;
    for (pugi::xml_attribute attribute : row.attributes()) tally.valueBytes += std::strlen(attribute.value());
  }
  return tally;
}

void OnLibxml2Start(void* user, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
                    const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
  auto& tally = *static_cast<Tally*>(user);
  if (std::strcmp(reinterpret_cast<const char*>(localName), "ROW") != 0) return;
  ++tally.rows;
  // Five pointers per attribute: local name, prefix, URI, value start, value end.
  for (int i = 0; i < attributeCount; ++i) {
    const xmlChar* value = attributes[i * 5 + 3];
    const xmlChar* end = attributes[i * 5 + 4];
    for (const xmlChar* p = value; p != end; ++p) tally.valueBytes += (*p != 0);
  }
}

// libxml2's SAX2 push parser fed in chunks. The file declares no encoding and holds code-page
// bytes, which are not UTF-8, so the parser is told the bytes are ISO-8859-1.
Tally LoadWithLibxml2(const std::string& path) {
  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = OnLibxml2Start;
  Tally tally;
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(
      xmlCreatePushParserCtxt(&handler, &tally, nullptr, 0, path.c_str()), xmlFreeParserCtxt);
  if (!context) throw std::runtime_error("libxml2: no parser context");
  xmlSwitchEncoding(context.get(), XML_CHAR_ENCODING_8859_1);
  xmlCtxtUseOptions(context.get(), XML_PARSE_HUGE | XML_PARSE_NONET);
  InputFile input(path);
  auto buffer = std::make_unique<char[]>(kChunk);
  for (;;) {
    std::size_t n = input.Read(buffer.get(), kChunk);
    if (xmlParseChunk(context.get(), buffer.get(), static_cast<int>(n), n == 0) != 0 || !context->wellFormed)
      throw std::runtime_error("libxml2: the file is not well-formed");
    if (n == 0) break;
  }
  return tally;
}

void OnExpatStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto& tally = *static_cast<Tally*>(user);
  if (std::strcmp(name, "ROW") != 0) return;
  ++tally.rows;
  for (const XML_Char** a = attributes; *a; a += 2) tally.valueBytes += std::strlen(a[1]);
}

// expat fed in chunks into its own buffer, the input declared ISO-8859-1 as for libxml2.
Tally LoadWithExpat(const std::string& path) {
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("ISO-8859-1"),
                                                                      XML_ParserFree);
  if (!parser) throw std::runtime_error("expat: no parser");
  Tally tally;
  XML_SetUserData(parser.get(), &tally);
  XML_SetStartElementHandler(parser.get(), OnExpatStart);
  InputFile input(path);
  for (;;) {
    void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(kChunk));
    if (!buffer) throw std::runtime_error("expat: out of memory");
    std::size_t n = input.Read(buffer, kChunk);
    if (XML_ParseBuffer(parser.get(), static_cast<int>(n), n == 0) != XML_STATUS_OK)
      throw std::runtime_error(std::string("expat: ") + XML_ErrorString(XML_GetErrorCode(parser.get())));
    if (n == 0) break;
  }
  return tally;
}

Tally LoadWith(std::string_view tool, const std::string& path) {
  if (tool == "pugixml") return LoadWithPugixml(path);
  if (tool == "libxml2") return LoadWithLibxml2(path);
  if (tool == "expat") return LoadWithExpat(path);
  throw qvtl::bench::UsageError();
}

}  // namespace

int main(int argc, char** argv) {
  return qvtl::bench::RunTool(
      "qvtl-peerload", "usage: qvtl-peerload pugixml|libxml2|expat EMAILLIST.xml\n", [&] {
        const std::vector<std::string> words = qvtl::bench::ToolArguments(argc, argv).Words();
        if (words.size() != 2) throw qvtl::bench::UsageError();
        const std::string& tool = words[0];
        const std::string& path = words[1];
        qvtl::bench::Stopwatch clock;
        const Tally tally = LoadWith(tool, path);
        double seconds = clock.Seconds();
        qvtl::bench::Report(Result{.task = "load",
                                   .tool = tool,
                                   .bytes = qvtl::bench::FileSize(path),
                                   .seconds = seconds,
                                   .peakKb = qvtl::bench::PeakRssKb(),
                                   .rows = tally.rows,
                                   .check = tally.valueBytes});
        return 0;
      });
}
