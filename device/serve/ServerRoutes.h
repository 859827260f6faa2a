#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace device {

// What a request must carry to reach its route. open: nothing (the sign-in page, and the page and
// its files, which hold nothing of the owner's); owner: the run's secret by header; events: the
// same, or by the `token` query parameter (an EventSource cannot send headers); changesState: the
// secret by header, and this server's origin.
enum class RouteAccess { open, owner, events, changesState };

// Each route the server answers, named so the server can dispatch on it.
enum class RouteName {
  signIn,
  page,
  pageFile,
  events,
  keyboardPicture,
  showPasteboard,
  listStore,
  showSettings,
  thumbnail,
  widgetPicture,
  keyboardTree,
  widgetEntry,
  touch,
  configureKeyboard,
  editField,
  copyText,
  copyImage,
  writeSettings,
  refreshWidgets,
  useClip,
};

struct ServerRoute {
  RouteName name;
  std::string_view method;
  std::string_view path;
  // The path is this prefix followed by one segment (no "/"), ending with `suffix`.
  bool prefix = false;
  std::string_view suffix;
  RouteAccess access = RouteAccess::owner;
  // The most bytes its body may hold (0: none).
  std::uint64_t bodyLimit = 0;
  // How it is asked for, and what it answers, for the route list `serve --routes` prints.
  std::string_view usage;
  std::string_view answers;
};

// The one table of the server's routes: the gate checks requests against it, the server
// dispatches from it, and `serve --routes` prints it.
class ServerRoutes {
 public:
  static constexpr std::uint64_t kJsonBodyLimit = 64 * 1024;
  // A screenshot of a phone is a few MiB.
  static constexpr std::uint64_t kImageBodyLimit = 20 * 1024 * 1024;

  static std::span<const ServerRoute> all();
  // The route for `method` (HEAD as GET) and `path`, or null; `*pathKnown` says whether any route
  // has that path, for telling 404 from 405.
  static const ServerRoute* find(std::string_view method, std::string_view path,
                                 bool* pathKnown = nullptr);
  // A prefix route's segment of `path` (the thumbnail's id, the widget's family).
  static std::string segment(const ServerRoute& route, std::string_view path);
  // The table as the lines `serve --routes` prints.
  static std::string describe();
};

}  // namespace device
