/*
 * Makes up a clip history for benchmarks, walking back in time from `newest`. A percentage draw
 * gives each clip its kind, which decides the fields that are filled. Texts, gaps and sizes come
 * from one seeded generator, while ids come from the system UUID source. A long history can be
 * built in slices by passing the last clip's date as the next `newest`, with another seed.
 */
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/UUID.h"
#include "store/ClipItem.h"

namespace bench_store {

// A history as people make it: mostly short texts (some Romanian, some multi-line), codes, links,
// and images; about 210 bytes a record on disk. Each clip is older than the one before, the first
// made before `newest`.
inline std::vector<store::ClipItem> realisticHistory(std::size_t count, std::uint32_t seed = 42,
                                                     double newest = 800000000.0) {
  // Draws are taken in sequence, so adding or reordering one changes the later clips made from the
  // same seed.
  std::mt19937 random(seed);
  auto& uuids = platform::UUIDSource::system();
  const char* words[] = {"Bună", "ziua",   "mâine",  "întâlnire", "la",    "ora",      "șase",
                         "țară", "adresa", "e",      "strada",    "Mihai", "Eminescu", "nr.",
                         "12",   "și",     "apoi",   "meeting",   "notes", "the",      "draft",
                         "is",   "ready",  "please", "review"};
  std::vector<store::ClipItem> items;
  items.reserve(count);
  double moment = newest;
  for (std::size_t i = 0; i < count; ++i) {
    store::ClipItem item;
    item.id = uuids.next();
    // The gap is at least 1, so dates strictly fall: from 800000000 the first clip lands between
    // 799996400 and 799999999.
    moment -= std::uniform_real_distribution<double>(1, 3600)(random);
    item.createdAt = platform::Date{moment};
    // Out of 100: 62 texts, 10 codes, 13 links and 15 images. A pick of 71 is a code, 72 a link.
    const int pick = std::uniform_int_distribution<int>(0, 99)(random);
    if (pick < 62) {
      std::string text;
      const int length = std::uniform_int_distribution<int>(2, 34)(random);
      for (int w = 0; w < length; ++w) {
        // Words 9, 18 and 27, counted from 0, start a new line, so 34 words make four lines.
        if (w) text += (w % 9 == 0) ? "\n" : " ";
        text += words[std::uniform_int_distribution<std::size_t>(0, std::size(words) - 1)(random)];
      }
      item.kind = store::ClipKind::text;
      item.text = text;
    } else if (pick < 72) {
      item.kind = store::ClipKind::text;
      item.text = std::to_string(std::uniform_int_distribution<int>(100000, 999999)(random));
    } else if (pick < 85) {
      item.kind = store::ClipKind::link;
      item.text = "https://exemplu.ro/articole/" +
                  std::to_string(std::uniform_int_distribution<int>(1, 1 << 30)(random)) +
                  "?utm_source=share&ref=tandrel";
    } else {
      // Just the names are made up here; no image file is written, so the size below is drawn too.
      const std::string id = item.id.uuidString();
      item.kind = store::ClipKind::image;
      item.payloadFileName = id + ".png";
      item.thumbnailFileName = id + "_thumb.jpg";
      item.typeIdentifier = "public.png";
      item.byteCount = std::uniform_int_distribution<int>(20000, 4000000)(random);
    }
    // Bytes, not letters: "Bună" counts 5 in UTF-8. Images have no text and keep their drawn size.
    if (item.text) item.byteCount = static_cast<std::int64_t>(item.text->size());
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace bench_store
