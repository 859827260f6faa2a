#pragma once

#include <string>
#include <string_view>

namespace device {

// The page the device's server serves at "/": plain HTML and script compiled into the program,
// nothing fetched from elsewhere. `token` is the run's token, which the page sends back with every
// request that changes something; it must be a UUID string (nothing in it needs escaping).
std::string servePage(std::string_view token);

}  // namespace device
