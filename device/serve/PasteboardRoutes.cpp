#include "device/serve/PasteboardRoutes.h"

#include "device/actions/PasteboardActions.h"
#include "device/serve/JsonBody.h"
#include "device/serve/RouteAnswers.h"
#include "platform/ui/images/PictureRows.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "platform/ui/pasteboard/PasteboardStream.h"

namespace device {
namespace {

using nlohmann::json;

// Pictures copied through the page: those a capture takes, refused from the header past them.
constexpr std::uint64_t kLargestCopiedPixels = platform::PictureRows::kMaxPixels;

}  // namespace

void PasteboardRoutes::copyText(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body,
                                    {{"text", JsonBody::Kind::string, true},
                                     {"concealed", JsonBody::Kind::boolean},
                                     {"transient", JsonBody::Kind::boolean}},
                                    &error);
  if (!body) return refuse(response, 400, error);
  const bool concealed = body->value("concealed", false);
  const bool transient = body->value("transient", false);
  if (concealed && transient)
    return refuse(response, 400, "give at most one of concealed and transient");
  const auto marker = concealed   ? PasteboardActions::Marker::concealed
                      : transient ? PasteboardActions::Marker::transient
                                  : PasteboardActions::Marker::none;
  std::optional<std::int64_t> copied;
  {
    const std::lock_guard lock(deviceMutex_);
    copied = PasteboardActions::copyText((*body)["text"], marker);
  }
  if (!copied) return refuse(response, 500, "cannot write the pasteboard");
  const std::int64_t changeCount = *copied;
  events_.publish("pasteboard", {{"changeCount", changeCount}});
  answer(response, 200, {{"changeCount", changeCount}});
}

void PasteboardRoutes::copyImage(const HttpRequest& request, HttpResponse& response) {
  const std::string& data = request.body;
  const auto type = PasteboardActions::imageType(data);
  if (!type) {
    return refuse(response, 415,
                  "it is not a picture the store can read (only PNG and JPEG are)");
  }
  // Checked a band at a time, as capture reads it, and by the same bound from the header.
  platform::PictureRows::Refusal refusal{};
  if (!platform::PictureRows::decodesWhole(platform::PictureRows::bytes(data),
                                           kLargestCopiedPixels, &refusal)) {
    return refuse(response, 422, std::string(PasteboardPictureCheck::reason(refusal)));
  }
  std::optional<std::int64_t> copied;
  {
    const std::lock_guard lock(deviceMutex_);
    copied = PasteboardActions::copyData(data, *type);
  }
  if (!copied) return refuse(response, 500, "cannot write the pasteboard");
  const std::int64_t changeCount = *copied;
  events_.publish("pasteboard", {{"changeCount", changeCount}});
  answer(response, 200, {{"changeCount", changeCount}});
}

void PasteboardRoutes::showPasteboard(HttpResponse& response) {
  // The same view `pasteboard show --json` prints, concealed texts left out alike, and why a
  // picture on it will not be recorded: the keyboard's capture says nothing, so the page would
  // show a picture that never reaches the strip or the store.
  std::string shown;
  {
    const std::lock_guard lock(deviceMutex_);
    shown = PasteboardActions::describeJSON();
  }
  if (const auto notRecorded = pictureNotRecorded()) {
    json board = json::parse(shown, nullptr, false);
    if (board.is_object()) {
      board["notRecorded"] = *notRecorded;
      shown = board.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  response.setContent(std::move(shown) + "\n", "application/json");
}

std::optional<std::string> PasteboardRoutes::pictureNotRecorded() {
  platform::FileSystem& fs = *environment_.fs;
  const platform::Path file = platform::Pasteboard::fileIn(environment_.deviceRoot);
  const std::lock_guard lock(pictureCheckMutex_);
  const auto listing = platform::PasteboardStream::list(fs, file);
  if (!listing) return std::nullopt;
  if (!pictureVerdict_ || pictureVerdict_->changeCount != listing->changeCount) {
    auto verdict = PasteboardPictureCheck::check(fs, file);
    if (!verdict) return std::nullopt;
    pictureVerdict_ = std::move(verdict);
  }
  // A copy made since the judgement is judged at its own ask, which its event brings.
  return pictureVerdict_->changeCount == listing->changeCount ? pictureVerdict_->notRecorded
                                                              : std::nullopt;
}

std::optional<platform::FileStatus> PasteboardRoutes::pasteboardStatus() {
  return environment_.fs->status(platform::Pasteboard::fileIn(environment_.deviceRoot));
}

}  // namespace device
