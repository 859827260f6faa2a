#include "device/serve/StoreRoutes.h"

#include <vector>

#include "device/actions/ParseNumber.h"
#include "device/actions/PasteboardActions.h"
#include "device/serve/ClipSearch.h"
#include "device/serve/JsonBody.h"
#include "device/serve/RouteAnswers.h"
#include "platform/foundation/AppGroupContainers.h"
#include "store/AppGroup.h"
#include "store/ClipFiles.h"
#include "store/ClipItemCoding.h"
#include "store/ClipboardStore.h"

namespace device {
namespace {

using nlohmann::json;

// Thumbnails are small JPEGs; anything near this is not one the store wrote.
constexpr std::uint64_t kLargestThumbnail = 8 * 1024 * 1024;
constexpr int kDefaultClipLimit = 100;
constexpr int kLargestClipLimit = 1000;
// What a clip used from the store panel may put back on the pasteboard: a screenshot is a few MiB.
constexpr std::uint64_t kLargestPayload = std::uint64_t{100} << 20;

}  // namespace

void StoreRoutes::listStore(const HttpRequest& request, HttpResponse& response) {
  int limit = kDefaultClipLimit;
  if (const auto given = request.param("limit")) {
    const auto asked = parseNumber<int>(*given);
    if (!asked || *asked < 1 || *asked > kLargestClipLimit) {
      return refuse(response, 400, "limit must be a whole number from 1 to 1000");
    }
    limit = *asked;
  }
  std::size_t offset = 0;
  if (const auto given = request.param("offset")) {
    const auto asked = parseNumber<std::size_t>(*given);
    if (!asked) return refuse(response, 400, "offset must be a whole number from 0");
    offset = *asked;
  }
  const ClipSearch search(request.param("q").value_or(""));
  const std::string& group = store::appGroupIdentifier();
  std::vector<store::ClipItem> page;
  std::size_t total = 0;
  std::size_t matching = 0;
  {
    const std::lock_guard lock(deviceMutex_);
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    if (!containers.containerURLForSecurityApplicationGroupIdentifier(group)) {
      return refuse(
          response, 409,
          store::ClipboardStore::missingContainerMessage(group) + " (run tandrel-device install)");
    }
    // The panel counts and filters the whole history, so all of it is read, but a run at a time,
    // keeping only the page: the same memory for ten clips or a million.
    store::ClipboardStore clips(environment_, group);
    auto found = search.page(clips, offset, static_cast<std::size_t>(limit));
    page = std::move(found.items);
    total = found.total;
    matching = found.matching;
  }
  const auto encoded = store::encodeClipItems(page);
  json clips = encoded ? json::parse(*encoded, nullptr, false) : json::array();
  if (!clips.is_array() || clips.size() != page.size()) {
    return refuse(response, 500, "cannot encode the clips");
  }
  for (std::size_t i = 0; i < page.size(); ++i) {
    clips[i]["title"] = page[i].displayTitle();
    if (page[i].thumbnailFileName) {
      clips[i]["thumbnailURL"] = "/thumbnails/" + page[i].id.uuidString();
    }
  }
  answer(response, 200,
         {{"clips", clips}, {"total", total}, {"matching", matching}, {"offset", offset}});
}

void StoreRoutes::useClip(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto body = JsonBody::parse(request.body, {{"id", JsonBody::Kind::string, true}}, &error);
  if (!body) return refuse(response, 400, error);
  const auto id = platform::UUID::fromString((*body)["id"].get<std::string>());
  if (!id) return refuse(response, 400, "id must be a clip's UUID");
  const std::string& group = store::appGroupIdentifier();
  std::optional<store::ClipItem> clip;
  std::optional<std::string> payload;
  {
    const std::lock_guard lock(deviceMutex_);
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    if (!containers.containerURLForSecurityApplicationGroupIdentifier(group)) {
      return refuse(response, 404, "no such clip");
    }
    store::ClipboardStore clips(environment_, group);
    clip = clips.findItem(*id);
    if (clip && clip->payloadFileName) {
      payload = store::ClipFiles::read(*environment_.fs, clips.payloadsDir(),
                                       *clip->payloadFileName, kLargestPayload);
    }
  }
  if (!clip) return refuse(response, 404, "no such clip");
  // What a touch on the clip in the strip does: a text is typed into the field, anything else is
  // put back on the pasteboard as it was copied.
  if (clip->kind == store::ClipKind::text || clip->kind == store::ClipKind::link) {
    keyboard_.insertIntoField(clip->text.value_or(""));
    return answer(response, 200, {{"typed", true}});
  }
  if (!payload) return refuse(response, 404, "the clip's file cannot be read");
  const std::optional<std::string_view> type =
      clip->kind == store::ClipKind::image ? PasteboardActions::imageType(*payload)
                                           : std::optional<std::string_view>(clip->typeIdentifier);
  if (!type) return refuse(response, 422, "the clip's file is not what its record says");
  std::optional<std::int64_t> copied;
  {
    const std::lock_guard lock(deviceMutex_);
    copied = PasteboardActions::copyData(*payload, *type);
  }
  if (!copied) return refuse(response, 500, "cannot write the pasteboard");
  events_.publish("pasteboard", {{"changeCount", *copied}});
  answer(response, 200, {{"changeCount", *copied}});
}

void StoreRoutes::thumbnail(const std::string& clipID, HttpResponse& response) {
  // The URL names a clip, never a file: the file is the one its record names.
  const auto id = platform::UUID::fromString(clipID);
  if (!id) return refuse(response, 404, "no such clip");
  const std::string& group = store::appGroupIdentifier();
  std::optional<std::string> jpeg;
  {
    const std::lock_guard lock(deviceMutex_);
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    if (!containers.containerURLForSecurityApplicationGroupIdentifier(group)) {
      return refuse(response, 404, "no such clip");
    }
    store::ClipboardStore clips(environment_, group);
    const auto clip = clips.findItem(*id);
    if (clip && clip->thumbnailFileName) {
      jpeg = store::ClipFiles::read(*environment_.fs, clips.thumbsDir(), *clip->thumbnailFileName,
                                    kLargestThumbnail);
    }
  }
  if (!jpeg) return refuse(response, 404, "no thumbnail for that clip");
  response.setContent(*jpeg, "image/jpeg");
}

std::optional<platform::FileStatus> StoreRoutes::indexStatus() {
  const std::lock_guard lock(deviceMutex_);
  // Looked at twice a second: the path is found once the group's container exists, and no store
  // (with its worker and its directories) is made for it.
  if (!indexPath_) {
    platform::AppGroupContainers containers(*environment_.fs, environment_.deviceRoot);
    const auto container =
        containers.containerURLForSecurityApplicationGroupIdentifier(store::appGroupIdentifier());
    if (!container) return std::nullopt;
    indexPath_ = store::ClipboardStore::indexURLIn(*container);
  }
  return environment_.fs->status(*indexPath_);
}

}  // namespace device
