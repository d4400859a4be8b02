/*
 * Reads DASH time strings into whole milliseconds by taking fields off the front of a string_view.
 * take_number and take_fraction_ms consume digits, take_char consumes one expected character, and
 * each parser fails as soon as the text stops matching. duration_ms adds up unit parts that must
 * come in a fixed order. date_time_ms checks each calendar field, turns the date into a day count
 * with days_from_civil, and then applies the zone offset.
 */
#include "proxy/dash_time.h"

namespace proxy::dash {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Up to max_digits digits at text's front, taken off it; nothing when there are none or more.
std::optional<std::int64_t> take_number(std::string_view& text, std::size_t max_digits) {
  std::size_t n = 0;
  std::int64_t value = 0;
  while (n < text.size() && digit(text[n])) {
    // A digit past max_digits fails the whole number rather than leaving the rest in text, so
    // date_time_ms refuses a five-digit year and duration_ms keeps its products within an int64.
    if (n == max_digits) return std::nullopt;
    value = value * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

// The milliseconds of a fraction's digits after the '.', taken off text (digits past the third
// are read and dropped).
std::int64_t take_fraction_ms(std::string_view& text) {
  std::int64_t ms = 0;
  std::size_t n = 0;
  while (n < text.size() && digit(text[n])) {
    if (n < 3) ms = ms * 10 + (text[n] - '0');
    ++n;
  }
  // Pads short fractions to three places: ".5" gives n = 1 and ms = 5, then two multiplications
  // make 500.
  for (std::size_t i = n; i < 3; ++i) ms *= 10;
  text.remove_prefix(n);
  return ms;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Counts years from March so that a leap day falls last. For 1970-01-01, y becomes 1969, era 4,
  // yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<std::int64_t> duration_ms(std::string_view text) {
  if (!take_char(text, 'P')) return std::nullopt;
  struct Unit {
    char letter;
    bool after_t;
    std::int64_t ms;
  };
  static constexpr Unit kUnits[] = {{'Y', false, 365LL * 86'400'000}, {'M', false, 30LL * 86'400'000},
                                    {'D', false, 86'400'000},        {'H', true, 3'600'000},
                                    {'M', true, 60'000},             {'S', true, 1000}};
  std::size_t next = 0;
  bool in_time = false, any = false;
  std::int64_t total = 0;
  while (!text.empty()) {
    if (take_char(text, 'T')) {
      if (in_time || text.empty()) return std::nullopt;
      in_time = true;
      continue;
    }
    // 15 digits times the largest unit stays far inside an int64; the sum is checked below.
    auto value = take_number(text, 15);
    if (!value) return std::nullopt;
    std::int64_t fraction = 0;
    const bool has_fraction = take_char(text, '.');
    if (has_fraction) fraction = take_fraction_ms(text);
    if (text.empty()) return std::nullopt;
    const char letter = text.front();
    text.remove_prefix(1);
    while (next < std::size(kUnits) && (kUnits[next].letter != letter || kUnits[next].after_t != in_time)) ++next;
    if (next == std::size(kUnits)) return std::nullopt;
    if (has_fraction && letter != 'S') return std::nullopt;
    // Only a seconds part keeps its fraction: "PT1.5S" gives 1 * 1000 + 500 = 1500.
    const __int128 part = static_cast<__int128>(*value) * kUnits[next].ms + fraction;
    if (part > kMaxDurationMs || total + part > kMaxDurationMs) return std::nullopt;
    total += static_cast<std::int64_t>(part);
    ++next;
    any = true;
  }
  if (!any) return std::nullopt;
  return total;
}

std::optional<std::int64_t> date_time_ms(std::string_view text) {
  auto year = take_number(text, 4);
  if (!year || !take_char(text, '-')) return std::nullopt;
  auto month = take_number(text, 2);
  if (!month || !take_char(text, '-')) return std::nullopt;
  auto day = take_number(text, 2);
  if (!day || !take_char(text, 'T')) return std::nullopt;
  auto hour = take_number(text, 2);
  if (!hour || !take_char(text, ':')) return std::nullopt;
  auto minute = take_number(text, 2);
  if (!minute || !take_char(text, ':')) return std::nullopt;
  auto second = take_number(text, 2);
  if (!second) return std::nullopt;
  std::int64_t ms = 0;
  if (take_char(text, '.')) ms = take_fraction_ms(text);
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A second of 60 (a leap second) is let through, and hour 24 is allowed only as 24:00:00.000,
  // which lands on the next day's midnight.
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1 ||
      *day > kMonthDays[*month - 1] + (*month == 2 && leap(*year) ? 1 : 0) || *hour > 24 || *minute > 59 ||
      *second > 60 || (*hour == 24 && (*minute != 0 || *second != 0 || ms != 0)))
    return std::nullopt;
  std::int64_t offset_min = 0;
  // Text that ends after the seconds, or is exactly "Z", is UTC; anything else must be a sign and
  // hh:mm running to the end.
  if (!text.empty() && text != "Z") {
    const char sign = text.front();
    if (sign != '+' && sign != '-') return std::nullopt;
    text.remove_prefix(1);
    auto zh = take_number(text, 2);
    if (!zh || !take_char(text, ':')) return std::nullopt;
    auto zm = take_number(text, 2);
    if (!zm || !text.empty() || *zh > 14 || *zm > 59) return std::nullopt;
    offset_min = (sign == '+' ? 1 : -1) * (*zh * 60 + *zm);
  }
  const std::int64_t days = days_from_civil(*year, *month, *day);
  // Subtracting the offset turns local time into UTC: "01:00:00+01:00" has offset_min 60 and gives
  // midnight.
  return ((days * 24 + *hour) * 60 + *minute - offset_min) * 60'000 + *second * 1000 + ms;
}

}  // namespace proxy::dash
