#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

// The page the device's server serves: device/serve/page/index.html, page.css and page.js,
// compiled into the program, nothing fetched from elsewhere and nothing read from disk.
//
// `embeddedIndexPage` is the embedded index.html with the run's token in it, which the page sends
// back with every request that changes something; the token must be a UUID string (nothing in it
// needs escaping). `scale` is the device's, which the widget's pictures are drawn at.
std::string embeddedIndexPage(std::string_view token, double scale);

// The bare page that answers anyone without the run's secret: what it is and how its owner gets in.
// `problem` says what was wrong (plain text).
std::string signInPage(std::string_view problem);

// What a successful sign-in answers: a page that moves on to the phone's page at once.
std::string signedInPage();

struct PageFile {
  std::string_view bytes;
  std::string_view contentType;
};
// The page's other files by the path the page asks for them at ("/page.css", "/page.js"); none for
// any other path.
std::optional<PageFile> pageFile(std::string_view path);

}  // namespace device
