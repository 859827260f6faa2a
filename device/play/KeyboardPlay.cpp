/*
 * Plays the steps of a script against a running keyboard, with one finger and a clock it drives
 * itself. run sends each step to its handler; those that press something look it up in a freshly
 * fetched view tree, set finger_ and send touch phases from there. Steps that act on the keyboard
 * end with a clock advance, often of zero seconds, which serves as a barrier. What the keyboard
 * types comes back through the event handler into the text field. finger_, fingerDown_ and
 * keyBottom_ last between steps, so a move or an up needs an earlier down. A step that does not
 * fit the current state gives badInput.
 */
#include "device/play/KeyboardPlay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "device/actions/ParseNumber.h"
#include "device/actions/PasteboardActions.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/ui/images/Screen.h"

namespace device {
namespace {

using nlohmann::json;
using Phase = platform::Touch::Phase;

// Keys drawn as symbols, by the names a script uses for them.
struct SymbolKey {
  std::string_view name;
  std::string_view symbol;
};
// A name may stand in several rows: "shift" finds the key whichever of its three symbols it shows
// at the moment.
constexpr SymbolKey kSymbolKeys[] = {
    {"shift", "shift"},         {"shift", "shift.fill"},
    {"shift", "capslock.fill"}, {"delete", "delete.left.fill"},
    {"globe", "globe"},         {"return", "arrow.turn.down.left"},
};

// Tries the symbol first, then the title, so a key drawn only as a symbol is found by its script
// name or not at all.
bool matches(const json& key, std::string_view wanted) {
  for (const SymbolKey& symbol : kSymbolKeys) {
    if (symbol.name == wanted && key.value("symbol", std::string()) == symbol.symbol) return true;
  }
  const auto title = key.find("title");
  if (title == key.end() || !title->is_string()) return false;
  const std::string& shown = title->get_ref<const std::string&>();
  if (shown == wanted) return true;
  // The space bar names the language it types in beside the word ("space  RU").
  if (wanted == "space" && shown.starts_with("space ")) return true;
  // Letters match whatever their case: a script says "a" whether shift is on or not.
  return !shown.empty() &&
         platform::UnicodeText::uppercased(shown) == platform::UnicodeText::uppercased(wanted);
}

// "TITLE#N": the N-th key of that title in reading order (from 1); "#+=" alone is a title.
std::pair<std::string, int> splitOrdinal(const std::string& key) {
  const std::size_t hash = key.rfind('#');
  // The last hash is the one that splits, so "#+=#2" means the second "#+=" key. A hash at the
  // very start or end belongs to the title.
  if (hash == std::string::npos || hash == 0 || hash + 1 == key.size()) return {key, 1};
  const auto n = parseNumber<int>(std::string_view(key).substr(hash + 1));
  // A suffix that is no ordinal stays part of the title: "a#0" looks for a key titled "a#0".
  if (!n || *n < 1) return {key, 1};
  return {key.substr(0, hash), *n};
}

// The clip strip: the keyboard's one scroll view, when it is shown.
const json* findStrip(const json& node) {
  // A hidden node hides its whole subtree, so a scroll view inside one is not found.
  if (!node.is_object() || node.value("hidden", false)) return nullptr;
  if (node.value("kind", std::string()) == "scroll") return &node;
  if (const auto children = node.find("children"); children != node.end() && children->is_array()) {
    // Depth first, and the first match wins. The pointer returned points into the caller's tree
    // and lives no longer than that.
    for (const json& child : *children) {
      if (const json* found = findStrip(child)) return found;
    }
  }
  return nullptr;
}

struct Span {
  double left = 0;
  double right = 0;
};

Span horizontalSpan(const json& node) {
  const platform::Rect frame = KeyboardProcess::frameOf(node);
  return {frame.origin.x, frame.origin.x + frame.size.width};
}

// The parts of the strip's cells inside its viewport, left to right: what a person sees of them.
std::vector<Span> visibleCells(const json& strip) {
  const Span viewport = horizontalSpan(strip);
  std::vector<Span> cells;
  for (const json* cell : KeyboardProcess::visibleKeys(strip)) {
    const Span span = horizontalSpan(*cell);
    // With a viewport from 0 to 300, a cell from 280 to 380 becomes 280 to 300. One from 310 to
    // 400 becomes 310 to 300, which the next line drops as not seen.
    const Span seen{std::max(span.left, viewport.left), std::min(span.right, viewport.right)};
    if (seen.right > seen.left) cells.push_back(seen);
  }
  // Tree order need not be screen order, and tapClip counts cells from the left.
  std::sort(cells.begin(), cells.end(),
            [](const Span& a, const Span& b) { return a.left < b.left; });
  return cells;
}

// The toggle shows one chevron or the other, so both count whichever way the strip is.
bool isStripToggle(const json& key) {
  const std::string symbol = key.value("symbol", std::string());
  return symbol == "chevron.up" || symbol == "chevron.down";
}

}  // namespace

KeyboardPlay::KeyboardPlay(const platform::Environment& environment, KeyboardProcess& keyboard,
                           HostTextField& field, platform::Appearance appearance,
                           std::optional<platform::KeyboardType> fieldType)
    : environment_(environment),
      keyboard_(keyboard),
      field_(field),
      appearance_(appearance),
      fieldType_(fieldType) {
  // The handler holds `this`, so it must not outlive the play; the destructor takes it off again.
  keyboard_.setEventHandler([this](const platform::Message& event) {
    // The keyboard stamps each event with its driven clock, which is this session's.
    const auto time = event.header().find("time");
    // An event without a numeric time is placed at the play's own now_.
    field_.receive(event,
                   time != event.header().end() && time->is_number() ? time->get<double>() : now_);
  });
}

KeyboardPlay::~KeyboardPlay() {
  // The keyboard is only referenced here and may live on; an event after this point would
  // otherwise reach a destroyed object.
  keyboard_.setEventHandler(nullptr);
}

KeyboardPlay::Result KeyboardPlay::advance(double seconds) {
  std::string error;
  if (!keyboard_.advanceClock(seconds, &error)) return failed(error);
  // Moved only once the keyboard has accepted the advance, so a failed one leaves now_ where it
  // was.
  now_ += seconds;
  return {};
}

// Sends one phase at finger_, which the caller must set first. fingerDown_ is left to the caller
// as well.
KeyboardPlay::Result KeyboardPlay::touch(platform::Touch::Phase phase) {
  // A layout gone wrong (a spacing of 1e308, say) leaves frames that are not numbers: there is no
  // place to put the finger.
  if (!std::isfinite(finger_.x) || !std::isfinite(finger_.y)) {
    return failed("the keyboard's view tree gives no position to touch (a frame is not a number: "
                  "look at its settings)");
  }
  std::string error;
  if (!keyboard_.touch(phase, finger_.x, finger_.y, &error)) return failed(error);
  // Nothing moves the clock, but the step is over only once the keyboard has acted on it.
  return advance(0);
}

KeyboardPlay::Result KeyboardPlay::requireFinger(const PlayStep& step) const {
  if (fingerDown_) return {};
  return {Outcome::badInput, "step '" + step.source + "': no finger is down"};
}

// Finds the key, then records the finger's place and the key's bottom edge before the touch is
// sent. A key that is not found leaves all of that state as it was.
KeyboardPlay::Result KeyboardPlay::touchDown(const PlayStep& step) {
  if (fingerDown_)
    return {Outcome::badInput, "step '" + step.source + "': a finger is already down"};
  std::string error;
  const auto tree = keyboard_.tree(&error);
  if (!tree) return failed(error);
  const auto [title, ordinal] = splitOrdinal(step.key);
  int seen = 0;
  const json* found = nullptr;
  for (const json* key : KeyboardProcess::visibleKeys((*tree)["tree"])) {
    // The count goes up only on a match: for "a#2" the first "a" makes it 1 and is passed over,
    // the second makes it 2 and is taken.
    if (matches(*key, title) && ++seen == ordinal) {
      found = key;
      break;
    }
  }
  if (found == nullptr) {
    return {Outcome::badInput, "step '" + step.source + "': no key '" + step.key + "' on the " +
                                   KeyboardProcess::pageOf((*tree)["tree"]) + " page"};
  }
  finger_ = KeyboardProcess::centreOf(*found);
  const platform::Rect frame = KeyboardProcess::frameOf(*found);
  // Kept for upOutside, which lifts the finger at a distance below this edge in a later step.
  keyBottom_ = frame.origin.y + frame.size.height;
  fingerDown_ = true;
  return touch(Phase::began);
}

// Fills `*failure` only when it returns nothing.
std::optional<json> KeyboardPlay::currentTree(Result* failure) {
  std::string error;
  auto tree = keyboard_.tree(&error);
  if (!tree) *failure = failed(error);
  return tree;
}

// A whole tap in one call, so fingerDown_ is not touched. It overwrites finger_, so callers make
// sure that no finger is down.
KeyboardPlay::Result KeyboardPlay::tapAt(platform::Point point) {
  finger_ = point;
  if (Result down = touch(Phase::began); down.outcome != Outcome::ok) return down;
  return touch(Phase::ended);
}

std::optional<json> KeyboardPlay::currentStrip(const PlayStep& step, Result* failure) {
  const auto tree = currentTree(failure);
  if (!tree) return std::nullopt;
  const json* strip = findStrip((*tree)["tree"]);
  if (strip == nullptr) {
    *failure = {Outcome::badInput, "step '" + step.source + "': the clip strip is not shown"};
    return std::nullopt;
  }
  // Returned by value: `strip` points into the tree, which ends with this function.
  return *strip;
}

KeyboardPlay::Result KeyboardPlay::tapClip(const PlayStep& step) {
  Result failure;
  const auto strip = currentStrip(step, &failure);
  if (!strip) return failure;
  const std::vector<Span> cells = visibleCells(*strip);
  // Clips count from 1 over the cells in view, not over the whole history: with three in view,
  // clip 4 is refused even if scrolling would show it.
  if (static_cast<std::size_t>(step.clip) > cells.size()) {
    return {Outcome::badInput, "step '" + step.source + "': the strip shows " +
                                   std::to_string(cells.size()) +
                                   (cells.size() == 1 ? " clip" : " clips")};
  }
  const Span& cell = cells[static_cast<std::size_t>(step.clip) - 1];
  // The middle of the visible part, which keeps the touch inside the strip: a cell from 280 to 380
  // cut off at 300 is touched at 290, not at its own centre, 330.
  return tapAt({(cell.left + cell.right) / 2, KeyboardProcess::centreOf(*strip).y});
}

KeyboardPlay::Result KeyboardPlay::dragStrip(const PlayStep& step) {
  if (fingerDown_)
    return {Outcome::badInput, "step '" + step.source + "': a finger is already down"};
  Result failure;
  const auto strip = currentStrip(step, &failure);
  if (!strip) return failure;
  // From the strip's middle, in two moves as a finger would, so the first one starts the scroll.
  finger_ = KeyboardProcess::centreOf(*strip);
  if (Result down = touch(Phase::began); down.outcome != Outcome::ok) return down;
  const double startX = finger_.x;
  // Both moves are measured from the start: with dx -100 from x 200 the finger goes to 150, then
  // to 100.
  for (const double part : {0.5, 1.0}) {
    finger_.x = startX + step.dx * part;
    if (Result moved = touch(Phase::moved); moved.outcome != Outcome::ok) return moved;
  }
  return touch(Phase::ended);
}

KeyboardPlay::Result KeyboardPlay::toggleStrip(const PlayStep& step) {
  Result failure;
  const auto tree = currentTree(&failure);
  if (!tree) return failure;
  // Looked up in the current tree each time, since the toggle moves and changes its symbol with
  // the layout.
  for (const json* key : KeyboardProcess::visibleKeys((*tree)["tree"])) {
    if (isStripToggle(*key)) return tapAt(KeyboardProcess::centreOf(*key));
  }
  return {Outcome::badInput, "step '" + step.source + "': the keyboard shows no strip toggle"};
}

KeyboardPlay::Result KeyboardPlay::writeFile(const std::string& path, const std::string& bytes) {
  if (!platform::writeFileAtomically(*environment_.fs, path, bytes, 0644)) {
    return failed("cannot write " + path);
  }
  return {};
}

// Each press goes through touchDown, so the second tap of a double tap finds its key in the layout
// the first one left. It lands on the right key even if the first changed the page's look.
KeyboardPlay::Result KeyboardPlay::pressAndLift(const PlayStep& step) {
  const int taps = step.kind == PlayStep::Kind::doubleTap ? 2 : 1;
  for (int i = 0; i < taps; ++i) {
    // The gap lies between the taps only; a single tap or a hold never waits here.
    if (i > 0) {
      if (Result gap = advance(kDoubleTapGap); gap.outcome != Outcome::ok) return gap;
    }
    if (Result down = touchDown(step); down.outcome != Outcome::ok) return down;
    if (step.kind == PlayStep::Kind::hold) {
      // The clock runs while the finger is still down, which is what makes this a hold.
      if (Result held = advance(step.seconds); held.outcome != Outcome::ok) return held;
    }
    // Cleared before the lift is sent, so the play counts the finger as up even when sending
    // fails.
    fingerDown_ = false;
    if (Result up = touch(Phase::ended); up.outcome != Outcome::ok) return up;
  }
  return {};
}

KeyboardPlay::Result KeyboardPlay::moveFinger(const PlayStep& step) {
  if (Result r = requireFinger(step); r.outcome != Outcome::ok) return r;
  switch (step.kind) {
    case PlayStep::Kind::move:
      // Relative to where the finger is now, so moves add up: 10 and then 5 leave it 15 from the
      // key's centre.
      finger_.x += step.dx;
      finger_.y += step.dy;
      return touch(Phase::moved);
    case PlayStep::Kind::upOutside: {
      fingerDown_ = false;
      // Only the height changes; y grows downwards, so this is below the pressed key. The move
      // goes first so that the keyboard sees the finger leave the key before it lifts.
      finger_.y = keyBottom_ + kOutsideDistance;
      if (Result moved = touch(Phase::moved); moved.outcome != Outcome::ok) return moved;
      return touch(Phase::ended);
    }
    case PlayStep::Kind::cancel:
      fingerDown_ = false;
      return touch(Phase::cancelled);
    // Of the kinds that run sends here only a plain up is left: it lifts the finger where it is.
    default:
      fingerDown_ = false;
      return touch(Phase::ended);
  }
}

KeyboardPlay::Result KeyboardPlay::writeTree(const PlayStep& step) {
  std::string error;
  const auto tree = keyboard_.tree(&error);
  if (!tree) return failed(error);
  // The step's text is the path of the file to write.
  return writeFile(step.text, tree->dump(2) + "\n");
}

KeyboardPlay::Result KeyboardPlay::writeShot(const PlayStep& step) {
  std::string error;
  // Read from the device settings for each shot, so the picture has the scale set at that moment.
  const double scale =
      platform::Screen::fromDeviceSettings(*environment_.fs, environment_.deviceRoot).scale();
  const auto png = keyboard_.screenshot(scale, appearance_, &error);
  if (!png) return failed(error);
  return writeFile(step.text, *png);
}

KeyboardPlay::Result KeyboardPlay::run(const PlayStep& step) {
  using Kind = PlayStep::Kind;
  switch (step.kind) {
    case Kind::down:
      return touchDown(step);
    case Kind::tap:
    case Kind::doubleTap:
    case Kind::hold:
      return pressAndLift(step);
    case Kind::move:
    case Kind::up:
    case Kind::upOutside:
    case Kind::cancel:
      return moveFinger(step);
    case Kind::wait:
      return advance(step.seconds);
    // A keyboard that is gone fails the barrier after the message, which says how it ended.
    case Kind::appear:
      keyboard_.appear(fieldType_);
      return advance(0);
    case Kind::disappear:
      keyboard_.disappear();
      return advance(0);
    case Kind::fieldType:
      // Remembered as well as sent, so a later appear step opens the keyboard on this field type.
      fieldType_ = step.fieldType;
      keyboard_.focusField(step.fieldType);
      return advance(0);
    case Kind::copyText:
      // Goes straight to the pasteboard, not through the keyboard, so no barrier follows.
      if (!PasteboardActions::copyText(step.text, PasteboardActions::Marker::none)) {
        return failed("cannot copy to the pasteboard: cannot write the pasteboard");
      }
      return {};
    case Kind::tapClip:
    case Kind::toggleStrip:
      // Checked before either handler runs, because both end in tapAt, which would overwrite the
      // place of a finger still held down.
      if (fingerDown_)
        return {Outcome::badInput, "step '" + step.source + "': a finger is already down"};
      return step.kind == Kind::tapClip ? tapClip(step) : toggleStrip(step);
    case Kind::dragStrip:
      return dragStrip(step);
    case Kind::select:
      // The person moves the caret in the app; the keyboard hears of it by what it types next.
      field_.selectCharacters(step.from, step.to);
      return {};
    case Kind::tree:
      return writeTree(step);
    case Kind::shot:
      return writeShot(step);
  }
  return {};
}

}  // namespace device
