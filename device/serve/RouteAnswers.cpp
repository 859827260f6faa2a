/*
 * Fills a response with a JSON body; a refusal is an ordinary answer holding its reason.
 */
#include "device/serve/RouteAnswers.h"

namespace device {

using nlohmann::json;

void answer(HttpResponse& response, int status, const json& body) {
  response.status = status;
  // Invalid UTF-8 is replaced in the output, where the default handler would throw.
  response.setContent(body.dump(-1, ' ', false, json::error_handler_t::replace),
                      "application/json");
}

void refuse(HttpResponse& response, int status, const std::string& reason) {
  answer(response, status, {{"error", reason}});
}

}  // namespace device
