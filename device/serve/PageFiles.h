#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

// The pages the device's server serves: device/serve/page/index.html, page.css, page.js and
// signin.js, compiled into the program, nothing fetched from elsewhere and nothing read from disk.
//
// `embeddedIndexPage` is the embedded index.html, the same for anyone who asks: it holds nothing
// of the owner's, and its script sends the key the sign-in page kept with every request. `scale`
// is the device's, which the widget's pictures are drawn at.
std::string embeddedIndexPage(double scale);

// The sign-in page: its script (signin.js) keeps the key of the address's fragment and moves on
// to the phone's page; without one it says what this is and how its owner gets in. `problem`
// says what was wrong (plain text; none when empty).
std::string signInPage(std::string_view problem);

struct PageFile {
  std::string_view bytes;
  std::string_view contentType;
};
// The pages' other files by the path they are asked for at ("/page.css", "/page.js",
// "/signin.js"); none for any other path.
std::optional<PageFile> pageFile(std::string_view path);

}  // namespace device
