#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extension/PrincipalClassRegistry.h"
#include "platform/foundation/Environment.h"

namespace platform {

// The process entry of an extension executable; its `main` registers its principal class, makes
// the live environment and returns what this returns.
//
// Installs `environment` for the whole run (the principal class is made by name, with nothing to
// hand it, and reaches the general pasteboard, the shared store and its settings through
// Environment::current()); the channel uses its socket calls and clock, and the hello its process
// calls.
//
// Reads the principal class's name from `infoPlist` (the NSExtension dictionary's
// NSExtensionPrincipalClass), takes the channel to the host from `--channel-fd N` (anything else:
// a usage message and 2), greets the host, creates the principal class and runs the main run loop,
// handing it each message from the host. A host that welcomes it with a driven clock gets a main
// run loop on that clock, moved by its advanceClock messages, and any host may sync with it (see
// Handshake). A "terminate" message or the end of the stream stops the loop and the process
// returns 0. A refused handshake, an unknown class or a broken channel gives one line on standard
// error and 1.
int extensionMain(int argc, char** argv, std::string_view infoPlist,
                  const Environment& environment);
int extensionMain(int argc, char** argv, std::string_view infoPlist, const Environment& environment,
                  const PrincipalClassRegistry& registry);

// The descriptor in exactly `--channel-fd N` (a non-negative decimal number); nothing otherwise.
std::optional<int> channelFdFromArguments(const std::vector<std::string>& arguments);

// The NSExtension dictionary's NSExtensionPrincipalClass; nothing when the text is no property
// list or the entry is missing, empty or not a string.
std::optional<std::string> principalClassFromInfoPlist(std::string_view infoPlist);

}  // namespace platform
