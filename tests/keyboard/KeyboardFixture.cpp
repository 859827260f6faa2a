/*
 * Builds the keyboard a test asks for and reads its key tree back as text. The constructor makes
 * the fixture's loop the main one; controller and host are then made at the first call and kept
 * until dropKeyboard, after which the next call makes new ones. Reading the rows and finding a key
 * share one label form, so a label seen in a row can be used to look up its key.
 */
#include "tests/keyboard/KeyboardFixture.h"

#include "platform/ui/views/StackView.h"

namespace keyboard {
namespace {

std::string keyLabel(const platform::Button& key) {
  if (key.image() && key.image()->isSymbol()) return "[" + key.image()->symbolName() + "]";
  return key.title().value_or("");
}

void collectLabels(const platform::View& view, std::string& out) {
  if (view.isHidden()) return;
  if (const auto* key = dynamic_cast<const platform::Button*>(&view)) {
    if (!out.empty()) out += ' ';
    out += keyLabel(*key);
    return;
  }
  if (const auto* stack = dynamic_cast<const platform::StackView*>(&view)) {
    for (const auto& arranged : stack->arrangedSubviews()) collectLabels(*arranged, out);
  }
}

// A button ends the search on its branch, matching or not. Hidden views are searched too, so a key
// that collectLabels leaves out can still be found here.
std::shared_ptr<platform::Button> findIn(const std::shared_ptr<platform::View>& view,
                                         const std::string& label) {
  if (auto key = std::dynamic_pointer_cast<platform::Button>(view)) {
    return keyLabel(*key) == label ? key : nullptr;
  }
  for (const auto& subview : view->subviews()) {
    if (auto found = findIn(subview, label)) return found;
  }
  return nullptr;
}

}  // namespace

KeyboardFixture::KeyboardFixture()
    : loop_(clock_), device_(testing_support::TestDevice::Options{&clock_, &uuids_}) {
  platform::RunLoop::setMain(&loop_);
}

KeyboardFixture::~KeyboardFixture() {
  // The keyboard goes first, while a main run loop is still set during its teardown.
  dropKeyboard();
  platform::RunLoop::setMain(nullptr);
}

KeyboardViewController& KeyboardFixture::controller() {
  if (!controller_) controller_ = std::make_shared<KeyboardViewController>();
  return *controller_;
}

platform::InputViewHost& KeyboardFixture::host() {
  if (!host_) {
    controller();
    host_ = std::make_unique<platform::InputViewHost>(controller_, traits_);
  }
  return *host_;
}

void KeyboardFixture::dropKeyboard() {
  host_.reset();
  controller_.reset();
}

std::vector<std::string> KeyboardFixture::rowLabels() {
  std::vector<std::string> rows;
  for (const auto& row : controller().keysContainer->arrangedSubviews()) {
    std::string labels;
    collectLabels(*row, labels);
    rows.push_back(labels);
  }
  return rows;
}

std::shared_ptr<platform::Button> KeyboardFixture::findKey(const std::string& label) {
  return findIn(controller().keysContainer, label);
}

}  // namespace keyboard
