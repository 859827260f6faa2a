#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "device/serve/HttpServer.h"

namespace device {

// How every route of the server answers in JSON: a body of its own, or {"error": reason}.
void answer(HttpResponse& response, int status, const nlohmann::json& body);
void refuse(HttpResponse& response, int status, const std::string& reason);

}  // namespace device
