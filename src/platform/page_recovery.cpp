#include "platform/page_recovery.h"

#include "platform/bridge.h"

namespace platform {

namespace {

constexpr std::string_view kPlayerRoute = "/player";
constexpr std::string_view kOrigin = kPageUrl.substr(0, kPageUrl.size() - 1);  // without the path's '/'

struct Address {
  std::string_view path;   // from the first '/' after the origin, "/" when there is none
  std::string_view query;  // without the '?'
};

Address split(std::string_view uri) {
  // After the origin: a path, a query or a fragment, or nothing (is_our_page).
  std::string_view rest = uri.substr(kOrigin.size());
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  Address a;
  auto q = rest.find('?');
  a.path = rest.substr(0, q);
  if (q != std::string_view::npos) a.query = rest.substr(q + 1);
  if (a.path.empty() || a.path.front() != '/') a.path = "/";
  return a;
}

bool is_player(std::string_view path) {
  if (path.ends_with('/') && path.size() > 1) path.remove_suffix(1);
  return path == kPlayerRoute;
}

std::string with_flag(Address a) {
  std::string query;
  std::string_view rest = a.query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    std::string_view name = part.substr(0, part.find('='));
    if (part.empty() || name == kReloadedFlag) continue;
    query.append(part).push_back('&');
  }
  query.append(kReloadedFlag).append("=1");
  std::string out(kOrigin);
  out.append(a.path).push_back('?');
  return out + query;
}

}  // namespace

std::string recovery_address(std::string_view current, const std::vector<std::string>& earlier) {
  if (is_our_page(current)) {
    Address here = split(current);
    if (!is_player(here.path)) return with_flag(here);
    for (const auto& uri : earlier) {
      if (!is_our_page(uri)) continue;
      Address before = split(uri);
      if (!is_player(before.path)) return with_flag(before);
    }
  }
  return start_page_recovery_address();
}

std::string start_page_recovery_address() { return with_flag(Address{"/", {}}); }

RecoveryPlan::Step RecoveryPlan::next(Clock::time_point now) {
  in_a_row_ = last_ && now - *last_ < kSoonAfter ? in_a_row_ + 1 : 1;
  last_ = now;
  if (in_a_row_ == 1) return Step::SameRoute;
  if (in_a_row_ == 2) return Step::StartPage;
  return Step::Stop;
}

void RecoveryPlan::reset() {
  last_.reset();
  in_a_row_ = 0;
}

}  // namespace platform
