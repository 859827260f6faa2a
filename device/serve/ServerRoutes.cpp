/*
 * Holds the fixed table of routes and answers questions about it: which row a method and path
 * select, which part of a path is its variable segment, and how the table reads as help text.
 * Lookups scan the rows in order, testing the path first and the method second, so that a path
 * known under another method can be told from an unknown one. `segment` relies on the same path
 * test as `find`, and `describe` builds its lines from the rows, so a new row appears there by
 * itself. The table is constant, so calls share no changing state.
 */
#include "device/serve/ServerRoutes.h"

#include <algorithm>
#include <array>

namespace device {
namespace {

using Access = RouteAccess;
using Name = RouteName;
// The limit of every POST row but the image one: 64 * 1024 = 65536 bytes.
constexpr std::uint64_t kJson = ServerRoutes::kJsonBodyLimit;

// Values follow the member order of `ServerRoute`. The gate goes by a row's access, not its
// method, so a new POST row needs `changesState` for a missing Origin to be refused, and a limit
// above 0 to take a body. Rows may overlap in path: GET and POST of `/api/settings` are two rows,
// and `/api/widget/refresh` also fits the `/api/widget/` prefix. The `pageFile` rows share one
// name, so only the path tells them apart.
constexpr std::array kRoutes = {
    ServerRoute{Name::signIn, "GET", "/signin", false, "", Access::open, 0, "/signin#key=SECRET",
                "the sign-in page: its script keeps the key of the address's fragment (which no "
                "request carries) in this origin's storage, takes it out of the address bar, and "
                "moves on to the page; without a key it says how to get in"},
    ServerRoute{Name::pageFile, "GET", "/signin.js", false, "", Access::open, 0, "/signin.js",
                "the sign-in page's script"},
    ServerRoute{Name::page, "GET", "/", false, "", Access::open, 0, "/",
                "the page, which holds nothing of the owner's: it sends the key it keeps as "
                "X-Tandrel-Token with every request (and as the event stream's token), and "
                "without one, or with another run's, leads on to the sign-in page"},
    ServerRoute{Name::pageFile, "GET", "/page.css", false, "", Access::open, 0, "/page.css",
                "the page's style"},
    ServerRoute{Name::pageFile, "GET", "/page.js", false, "", Access::open, 0, "/page.js",
                "the page's script"},
    ServerRoute{Name::pageFile, "GET", "/icon.svg", false, "", Access::open, 0, "/icon.svg",
                "the page's icon"},
    ServerRoute{Name::pageFile, "GET", "/favicon.ico", false, "", Access::open, 0,
                "/favicon.ico",
                "the same icon, for what the browser shows without a page of its own (a JSON "
                "answer opened by its address)"},
    ServerRoute{Name::events, "GET", "/events", false, "", Access::events, 0, "/events?token=T",
                "server-sent events: keyboard {version, url, width, height} when the keyboard's "
                "picture changed; field {text, selectionStart, selectionEnd}; haptic; nextInputMode; keyboardState {shown, "
                "fullAccess, appearance, fieldType} after a change; pasteboard {changeCount}; "
                "store {} when the index changed; widget {version, families} when the widget's "
                "pictures may have changed; process {extension, state, reason?}"},
    ServerRoute{Name::keyboardPicture, "GET", "/keyboard.png", false, "", Access::owner, 0,
                "/keyboard.png", "the keyboard's latest picture"},
    ServerRoute{Name::showPasteboard, "GET", "/api/pasteboard", false, "", Access::owner, 0,
                "/api/pasteboard",
                "{changeCount, items: [[{type, length, text?}]], notRecorded?}: notRecorded says "
                "why the picture on it will not reach the store (too large, or not a picture "
                "the store can read)"},
    ServerRoute{Name::listStore, "GET", "/api/store", false, "", Access::owner, 0,
                "/api/store?limit=N&offset=K&q=TEXT",
                "{clips: [...], total, matching, offset}: the store's clips newest first, those "
                "whose text holds TEXT (any case), from the K-th on (0 by default), at most N (100 "
                "by default), each with `thumbnailURL` when it has one"},
    ServerRoute{Name::showSettings, "GET", "/api/settings", false, "", Access::owner, 0,
                "/api/settings", "{settings: [{key, kind, default, value?, choices?}]}"},
    ServerRoute{Name::thumbnail, "GET", "/thumbnails/", true, "", Access::owner, 0,
                "/thumbnails/ID", "the JPEG thumbnail of the clip with that UUID"},
    ServerRoute{Name::widgetPicture, "GET", "/widget/", true, ".png", Access::owner, 0,
                "/widget/FAMILY.png", "the widget drawn in that family now"},
    ServerRoute{Name::keyboardTree, "GET", "/api/keyboard/tree", false, "", Access::owner, 0,
                "/api/keyboard/tree", "{height, tree}: the keyboard's view tree, frames in points"},
    ServerRoute{Name::widgetEntry, "GET", "/api/widget/", true, "", Access::owner, 0,
                "/api/widget/FAMILY", "{family, entry, reloadDate}: the entry that picture shows, and when the "
                "host asks the widget for a new timeline (null: when told to)"},
    ServerRoute{Name::touch, "POST", "/api/touch", false, "", Access::changesState, kJson,
                "/api/touch", "{phase: began|moved|ended|cancelled, x, y} in keyboard points"},
    ServerRoute{Name::configureKeyboard, "POST", "/api/keyboard", false, "",
                Access::changesState, kJson, "/api/keyboard",
                "{shown?, fullAccess?, appearance?: light|dark, fieldType?: a type name, a number "
                "or \"none\"}: answers the keyboard's state"},
    ServerRoute{Name::editField, "POST", "/api/field", false, "", Access::changesState, kJson,
                "/api/field",
                "{text?, selectionStart?, selectionEnd?}: the field's text replaced (its caret then "
                "at the end), its selection placed in UTF-16 units as a browser counts, or both"},
    ServerRoute{Name::copyText, "POST", "/api/pasteboard/text", false, "", Access::changesState,
                kJson, "/api/pasteboard/text", "{text, concealed?, transient?}"},
    ServerRoute{Name::copyImage, "POST", "/api/pasteboard/image", false, "",
                Access::changesState, ServerRoutes::kImageBodyLimit, "/api/pasteboard/image",
                "the raw bytes of a PNG or JPEG image, which must decode"},
    ServerRoute{Name::writeSettings, "POST", "/api/settings", false, "", Access::changesState,
                kJson, "/api/settings",
                "{kb_KEY: value or null, ...}: written only when every key is a keyboard setting "
                "and every value of its kind (null removes it); a shown keyboard is then hidden "
                "and shown again to read them: {ok, reappeared, reappearError?}"},
    ServerRoute{Name::useClip, "POST", "/api/store/use", false, "", Access::changesState, kJson,
                "/api/store/use",
                "{id}: what a touch on the clip in the strip does: a text typed into the field, "
                "anything else put back on the pasteboard"},
    ServerRoute{Name::refreshWidgets, "POST", "/api/widget/refresh", false, "",
                Access::changesState, kJson, "/api/widget/refresh",
                "{}: the widget host asks for new timelines"},
};

// Expects the path without its query: an exact row compares the whole of it, and a prefix row
// would take the query for part of the segment.
bool pathMatches(const ServerRoute& route, std::string_view path) {
  if (!route.prefix) return path == route.path;
  if (!path.starts_with(route.path)) return false;
  const std::string_view rest = path.substr(route.path.size());
  // At least one character must stand between prefix and suffix. `/widget/.png` leaves 4
  // characters against a suffix of 4 and is refused; `/widget/a.png` leaves 5 and passes. With no
  // suffix, a bare `/thumbnails/` is still refused, as 0 <= 0.
  if (rest.size() <= route.suffix.size() || !rest.ends_with(route.suffix)) return false;
  // A further slash would make a second segment, so `/thumbnails/a/b` fits no row.
  return rest.find('/') == std::string_view::npos;
}

// HEAD is answered as GET is, without the body.
bool methodMatches(const ServerRoute& route, std::string_view method) {
  // HEAD does not stand in for POST: on `/api/touch` it finds no route while the path counts as
  // known, which the gate turns into 405.
  return method == route.method || (method == "HEAD" && route.method == "GET");
}

}  // namespace

std::span<const ServerRoute> ServerRoutes::all() { return kRoutes; }

// The pointer returned leads into the static table, so it stays valid for the whole run and is not
// the caller's to free.
const ServerRoute* ServerRoutes::find(std::string_view method, std::string_view path,
                                      bool* pathKnown) {
  bool known = false;
  const ServerRoute* found = nullptr;
  for (const ServerRoute& route : kRoutes) {
    if (!pathMatches(route, path)) continue;
    known = true;
    // A path match with the wrong method does not end the search, as a later row may fit both.
    // POST `/api/widget/refresh` first meets the GET row for `/api/widget/`, which only sets
    // `known`, and then reaches its own row at the end of the table.
    if (methodMatches(route, method)) {
      found = &route;
      break;
    }
  }
  if (pathKnown) *pathKnown = known;
  return found;
}

std::string ServerRoutes::segment(const ServerRoute& route, std::string_view path) {
  // An empty result means that the row has no segment or the path does not fit it; a real segment
  // has at least one character.
  if (!route.prefix || !pathMatches(route, path)) return {};
  // The match above keeps these sizes from wrapping below zero. `/widget/a.png` has 13 characters,
  // less 8 for the prefix and 4 for the suffix, which leaves the 1 of `a`. The segment comes back
  // as it stands in the path, with no percent-decoding.
  return std::string(
      path.substr(route.path.size(), path.size() - route.path.size() - route.suffix.size()));
}

std::string ServerRoutes::describe() {
  constexpr std::size_t kLineLength = 100;
  std::size_t widest = 0;
  for (const ServerRoute& route : kRoutes) widest = std::max(widest, route.usage.size());
  // Five columns for the method, the widest usage, and a gap of two. The widest is the 34
  // characters of the `/api/store` row, so answers start after 41 columns and have 59 of the 100
  // left.
  const std::size_t indent = 5 + widest + 2;
  std::string open;
  for (const ServerRoute& route : kRoutes) {
    if (route.access != RouteAccess::open) continue;
    open += (open.empty() ? "" : ", ") + std::string(route.path);
  }
  // Said once, before the routes, for any client but the page.
  std::string text = "Open to all: " + open +
                     ".\nEvery other route needs the run's key as X-Tandrel-Token (the event "
                     "stream also takes it\nas ?token=), and a POST an Origin naming this server "
                     "too; no cookie is read.\n\n";
  for (const ServerRoute& route : kRoutes) {
    std::string line(route.method);
    // Pads GET and POST to one width; a method of more than five letters would be cut here.
    line.resize(5, ' ');
    line += route.usage;
    line.resize(indent, ' ');
    // What it answers, wrapped at word boundaries under its own column.
    std::string_view rest = route.answers;
    bool first = true;
    while (!rest.empty()) {
      std::size_t take = rest.size();
      if (indent + take > kLineLength) {
        // Looks back from index 59 of the remaining text, so a space right after a 59-character
        // piece still counts and the line fills exactly 100 columns.
        const std::size_t space = rest.rfind(' ', kLineLength - indent);
        // With no space to break at, the remainder goes out whole and overlong.
        take = space == std::string_view::npos || space == 0 ? rest.size() : space;
      }
      // The first piece follows the method and usage already in `line`; later ones start from
      // blanks.
      if (!first) line = std::string(indent, ' ');
      line += rest.substr(0, take);
      text += line + "\n";
      // Drops the piece and the space it broke at. The last piece has no space after it, and
      // removing more than the view holds is undefined, hence the `min`.
      rest.remove_prefix(std::min(rest.size(), take + 1));
      first = false;
    }
  }
  return text;
}

}  // namespace device
