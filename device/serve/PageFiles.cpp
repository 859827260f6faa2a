/*
 * Builds the device server's HTML pages and finds their static files in the set compiled into the
 * program. The index page is an embedded template copied and filled in on each call, while the
 * sign-in page is assembled from literals around an optional message. The other files are handed
 * out as views of the embedded bytes, paired with a content type.
 */
#include "device/serve/PageFiles.h"

#include "TandrelPageFiles.h"
#include "platform/widgets/WidgetFamily.h"

namespace device {
namespace {

constexpr std::string_view kScaleMark = "@SCALE@";
constexpr std::string_view kFamiliesMark = "@FAMILIES@";

// A linear search by exact name; an unknown name gives an empty view, which callers can't tell
// from an empty file.
std::string_view embedded(std::string_view name) {
  for (const EmbeddedFile& file : TandrelPageFiles()) {
    if (file.name == name) return file.bytes;
  }
  return {};
}

}  // namespace

std::string embeddedIndexPage(double scale) {
  std::string page(embedded("index.html"));
  // Replaces the first occurrence only, so a mark must appear once in the template; a page without
  // it is left as it is.
  const auto fill = [&page](std::string_view mark, std::string_view value) {
    const std::size_t at = page.find(mark);
    if (at != std::string::npos) page.replace(at, mark.size(), value);
  };
  std::string scaleText = std::to_string(scale);
  // `std::to_string` writes six decimals: 2.5 comes as "2.500000" and is cut to "2.5". The point
  // stops the cut, so 10 becomes "10." and keeps its own zero.
  scaleText.erase(scaleText.find_last_not_of('0') + 1);
  if (scaleText.back() == '.') scaleText.pop_back();
  fill(kScaleMark, scaleText);
  // The widget's families by their raw names, so the page names none of its own.
  std::string families;
  for (const platform::WidgetFamily family : platform::kAllWidgetFamilies) {
    if (!families.empty()) families += ' ';
    families += platform::rawValue(family);
  }
  fill(kFamiliesMark, families);
  return page;
}

std::string signInPage(std::string_view problem) {
  std::string escaped;
  // Each source character is read once, so the ampersand of an added entity is not escaped again:
  // "a<b" becomes "a&lt;b".
  for (const char c : problem) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  // The script comes first, in the head: with a key to keep it moves on before anything shows.
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<link rel=\"icon\" href=\"/icon.svg\" type=\"image/svg+xml\">\n"
         "<script src=\"/signin.js\"></script>\n"
         "<title>Tandrel device: sign in</title>\n</head>\n<body>\n<h1>Tandrel device</h1>\n" +
         (escaped.empty() ? std::string() : "<p>" + escaped + "</p>\n") +
         "<p>This phone is its owner's alone. To open it, use the address that "
         "<code>tandrel-device serve</code> printed in the terminal where it was started (or start "
         "it with <code>--open</code>): that address carries this run's key, and once opened the "
         "browser keeps it for this address until the server stops.</p>\n</body>\n</html>\n";
}

std::optional<PageFile> pageFile(std::string_view path) {
  if (path == "/page.css") return PageFile{embedded("page.css"), "text/css; charset=utf-8"};
  if (path == "/page.js") return PageFile{embedded("page.js"), "text/javascript; charset=utf-8"};
  if (path == "/signin.js") {
    return PageFile{embedded("signin.js"), "text/javascript; charset=utf-8"};
  }
  // Browsers ask for /favicon.ico unprompted; it gets the same SVG.
  if (path == "/icon.svg" || path == "/favicon.ico") {
    return PageFile{embedded("icon.svg"), "image/svg+xml"};
  }
  return std::nullopt;
}

}  // namespace device
