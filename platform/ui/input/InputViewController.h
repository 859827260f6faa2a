#pragma once

#include <memory>

#include "platform/ui/input/InputHost.h"
#include "platform/ui/input/TextDocumentProxy.h"
#include "platform/ui/views/View.h"

namespace platform {

// The principal class of a custom keyboard subclasses this. The system (an InputViewHost) drives
// it through its callbacks, in this order: viewDidLoad (once, when the view is first needed),
// then for every showing viewWillAppear, viewWillLayoutSubviews, viewDidLayoutSubviews,
// viewDidAppear; for every hiding viewWillDisappear, viewDidDisappear. Layout callbacks come again
// after anything that may change the layout; textWillChange and textDidChange come when the text
// or the focused field changes.
//
// Controllers live in shared_ptrs so deferred work can hold them weakly.
class InputViewController : public std::enable_shared_from_this<InputViewController> {
 public:
  InputViewController();
  virtual ~InputViewController();
  InputViewController(const InputViewController&) = delete;
  InputViewController& operator=(const InputViewController&) = delete;

  // The keyboard's root view, made on first use; making it runs viewDidLoad.
  View& view();
  std::shared_ptr<View> viewPointer();
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded() { view(); }

  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual void textWillChange() {}
  virtual void textDidChange() {}

  // Answered by the host; without one: no full access, a switch key needed, and a proxy that
  // drops what it is given and reports no keyboard type.
  bool hasFullAccess() const;
  bool needsInputModeSwitchKey() const;
  void advanceToNextInputMode();
  TextDocumentProxy& textDocumentProxy();

  // The system attaches itself before the view loads and detaches when it lets go.
  void setHost(InputHost* host) { host_ = host; }

 private:
  std::shared_ptr<View> view_;
  InputHost* host_ = nullptr;
};

}  // namespace platform
