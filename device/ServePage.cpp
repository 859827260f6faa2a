/*
 * Builds the page for one run by putting its token into the embedded index.html, and finds the
 * stylesheet and script by exact path.
 */
#include "device/ServePage.h"

#include "TandrelPageFiles.h"

namespace device {
namespace {

constexpr std::string_view kTokenMark = "@TOKEN@";

std::string_view embedded(std::string_view name) {
  for (const EmbeddedFile& file : TandrelPageFiles()) {
    if (file.name == name) return file.bytes;
  }
  return {};
}

}  // namespace

std::string servePage(std::string_view token) {
  std::string page(embedded("index.html"));
  const std::size_t at = page.find(kTokenMark);
  // Only the first mark is replaced; a page without one goes out unchanged, with no error.
  if (at != std::string::npos) page.replace(at, kTokenMark.size(), token);
  return page;
}

std::optional<PageFile> pageFile(std::string_view path) {
  if (path == "/page.css") return PageFile{embedded("page.css"), "text/css; charset=utf-8"};
  if (path == "/page.js") return PageFile{embedded("page.js"), "text/javascript; charset=utf-8"};
  return std::nullopt;
}

}  // namespace device
