// list_resume_entries, get_resume_position, save_resume_position, clear_resume_position: where
// the user stopped in each movie or episode. The page builds the keys and the entries.
#include <mutex>
#include <optional>

#include "app/command.h"
#include "persist/persist.h"
#include "persist/stores.h"

namespace commands::resume {

namespace {

using persist::ResumeEntry;
using persist::ResumeStore;

// Copies the entries while holding the lock, so the result is built after the lock is released.
// Only the values are returned; each entry carries its own key.
app::CommandResult list_resume_entries(app::Context& cx) {
  auto& store = cx.app.state<ResumeStore>();
  std::vector<ResumeEntry> copy;
  {
    std::lock_guard lock(store.mu);
    copy.reserve(store.entries.size());
    for (const auto& [key, entry] : store.entries) copy.push_back(entry);
  }
  return app::to_result(copy);
}

// An unknown key is not an error. It returns an empty optional.
app::CommandResult get_resume_position(app::Context& cx) {
  auto key = cx.args.get<std::string>("key");
  if (!key) return std::move(key).take_error();
  auto& store = cx.app.state<ResumeStore>();
  std::optional<ResumeEntry> found;
  {
    std::lock_guard lock(store.mu);
    if (auto it = store.entries.find(*key); it != store.entries.end()) found = it->second;
  }
  return app::to_result(found);
}

// The change is made on a copy, next. Both the live map and the copy go to save_then_keep, so this
// function never edits store.entries itself. The lock is held across that call, so concurrent
// saves and clears run one at a time.
app::CommandResult save_resume_position(app::Context& cx) {
  auto entry = cx.args.get<ResumeEntry>("entry");
  if (!entry) return std::move(entry).take_error();
  auto& store = cx.app.state<ResumeStore>();
  std::lock_guard lock(store.mu);
  auto next = store.entries;
  // The key is copied out first because the next line moves the entry, and argument evaluation
  // order would otherwise leave entry->key unreliable.
  std::string key = entry->key;
  next.insert_or_assign(std::move(key), std::move(entry).value());
  if (auto st = persist::save_then_keep(persist::kResumeFile, store.entries, std::move(next)); !st)
    return std::move(st).take_error();
  return app::null_result();
}

// Clearing a key that is not stored is not an error. The unchanged copy still goes through
// save_then_keep.
app::CommandResult clear_resume_position(app::Context& cx) {
  auto key = cx.args.get<std::string>("key");
  if (!key) return std::move(key).take_error();
  auto& store = cx.app.state<ResumeStore>();
  std::lock_guard lock(store.mu);
  auto next = store.entries;
  next.erase(*key);
  if (auto st = persist::save_then_keep(persist::kResumeFile, store.entries, std::move(next)); !st)
    return std::move(st).take_error();
  return app::null_result();
}

}  // namespace

MORV_REGISTER_COMMAND(list_resume_entries, "resume");
MORV_REGISTER_COMMAND(get_resume_position, "resume");
MORV_REGISTER_COMMAND(save_resume_position, "resume");
MORV_REGISTER_COMMAND(clear_resume_position, "resume");

}  // namespace commands::resume
