#include "platform/widgets/RelativeDateText.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>

namespace platform {
namespace {

constexpr double kMinute = 60;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;
constexpr double kWeek = 7 * kDay;
// Months and years by days, without a calendar: the text only says roughly how long ago.
constexpr double kMonth = 30 * kDay;
constexpr double kYear = 365 * kDay;

struct Step {
  double seconds;
  URelativeDateTimeUnit unit;
};

// Largest first: a span is told in the largest unit it holds at least once, counted in whole units
// (2 h 59 min is "acum 2 h"), so the text only changes when a whole unit has passed.
constexpr Step kSteps[] = {
    {kYear, UDAT_REL_UNIT_YEAR}, {kMonth, UDAT_REL_UNIT_MONTH}, {kWeek, UDAT_REL_UNIT_WEEK},
    {kDay, UDAT_REL_UNIT_DAY},   {kHour, UDAT_REL_UNIT_HOUR},   {kMinute, UDAT_REL_UNIT_MINUTE},
};

std::string toUTF8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace

std::string RelativeDateText::format(Date date, Date now) {
  const double elapsed = now.sinceReferenceDate - date.sinceReferenceDate;
  // A moment that is no number has no distance from now to tell.
  if (!std::isfinite(elapsed)) return "";

  UErrorCode status = U_ZERO_ERROR;
  // Short style: the units a small widget has room for ("min.", "h", "săpt.").
  const icu::RelativeDateTimeFormatter formatter(icu::Locale("ro"), nullptr, UDAT_STYLE_SHORT,
                                                 UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return "";

  icu::UnicodeString text;
  const double span = std::fabs(elapsed);
  for (const Step& step : kSteps) {
    if (span < step.seconds) continue;
    const double count = std::floor(span / step.seconds);
    // Numeric, so every span reads the same way ("acum 1 zi", not "ieri"); a negative offset is
    // the past.
    formatter.formatNumeric(elapsed > 0 ? -count : count, step.unit, text, status);
    return U_SUCCESS(status) ? toUTF8(text) : "";
  }
  // Under a minute either way: ICU's word for zero seconds from now, "acum". The text's finest
  // unit is the minute, so it never counts seconds.
  formatter.format(0, UDAT_REL_UNIT_SECOND, text, status);
  return U_SUCCESS(status) ? toUTF8(text) : "";
}

}  // namespace platform
