#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace store {

enum class ClipKind { text, link, image, video, file };

inline constexpr std::array<ClipKind, 5> kAllClipKinds = {ClipKind::text, ClipKind::link,
                                                          ClipKind::image, ClipKind::video,
                                                          ClipKind::file};

std::string_view rawValue(ClipKind kind);
// Any string other than the five raw values gives no kind.
std::optional<ClipKind> clipKindFromRawValue(std::string_view raw);
// The system symbol that stands for the kind wherever a clip is shown (the strip, the widget).
std::string_view symbolName(ClipKind kind);

}  // namespace store
