#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/extension/Channel.h"
#include "platform/extension/ExtensionSession.h"
#include "platform/extension/Message.h"
#include "platform/widgets/Widget.h"
#include "platform/widgets/WidgetConfiguration.h"

namespace platform {

// A widget extension's side of the channel: answers the host's questions about the widgets of one
// bundle. It keeps nothing between requests: the gallery is read from the bundle's configurations
// each time, and an entry is drawn from the JSON the host sends back, so a host may keep entries
// and have them drawn by a later process.
//
// Requests from the device (each carries an "id"; its answer carries it as "replyTo"):
//   gallery     {}                         -> widgets  {widgets: [{kind, displayName, description,
//                                                        families: ["systemSmall", ...]}]}
//   placeholder {kind, family, isPreview?} -> entry    {entry}
//   snapshot    {kind, family, isPreview?} -> entry    {entry}
//   timeline    {kind, family, isPreview?} -> timeline {entry: the first or null, entries,
//                                                       policy: {kind: "after"|"atEnd"|"never",
//                                                                date: only for "after"}}
//   render      {kind, entry, family, appearance?: "light"|"dark", scale, now,
//                backdrop?: [r, g, b, a] drawn behind the widget}
//                                          -> rendered {width, height, scale, tree} + PNG bytes
// `family` is a family's raw value that the widget supports; `entry` is one the widget wrote;
// dates are seconds since the reference date. The provider runs here, on the main run loop, the
// thread this host chooses for it. `render` draws at the family's display size, with relative
// dates read as of `now`: the host's moment, not the extension's.
// A request that is malformed, names an unknown widget or family, whose provider never called its
// completion, or that fails while being served gets {type: "error", replyTo, reason}; anything
// else unknown is ignored, so an older widget survives a newer device.
class WidgetSession : public ExtensionSession {
 public:
  explicit WidgetSession(std::unique_ptr<WidgetBundle> bundle);

  void receive(const Message& message, Channel& channel) override;

 private:
  // The answer to a request, or throws RequestError with the reason.
  Message serve(const Message& request) const;
  Message gallery() const;
  Message entry(const Message& request) const;
  Message render(const Message& request) const;
  // The configuration whose kind the request names; throws when there is none.
  WidgetConfiguration configuration(const Message& request) const;

  std::unique_ptr<WidgetBundle> bundle_;
};

}  // namespace platform
