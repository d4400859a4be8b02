// get_favorites, add_to_favorites, remove_from_favorites: the page's "My List".
#include <algorithm>
#include <mutex>

#include "app/command.h"
#include "persist/persist.h"
#include "persist/stores.h"

namespace commands::favorites {

namespace {

using persist::FavoriteItem;
using persist::FavoritesStore;

// The list is copied under the lock and turned into JSON only after the lock is released, so a
// slow answer never holds up the other favorites commands.
app::CommandResult get_favorites(app::Context& cx) {
  auto& store = cx.app.state<FavoritesStore>();
  std::vector<FavoriteItem> copy;
  {
    std::lock_guard lock(store.mu);
    copy = store.favorites;
  }
  return app::to_result(copy);
}

app::CommandResult add_to_favorites(app::Context& cx) {
  auto item = cx.args.get<FavoriteItem>("item");
  if (!item) return std::move(item).take_error();
  auto& store = cx.app.state<FavoritesStore>();
  std::lock_guard lock(store.mu);
  for (const auto& f : store.favorites)
    if (f.id == item->id) return app::null_result();  // already there: the stored one stays as it was
  // The change is made on a copy, so a failed save leaves store.favorites exactly as it was and
  // answers the save's error.
  auto next = store.favorites;
  next.push_back(std::move(item).value());
  if (auto st = persist::save_then_keep(persist::kFavoritesFile, store.favorites, std::move(next)); !st)
    return std::move(st).take_error();
  return app::null_result();
}

app::CommandResult remove_from_favorites(app::Context& cx) {
  auto id = cx.args.get<std::string>("id");
  if (!id) return std::move(id).take_error();
  auto& store = cx.app.state<FavoritesStore>();
  std::lock_guard lock(store.mu);
  auto next = store.favorites;
  // An id that matches nothing still saves the unchanged list and answers null; removing twice is
  // not an error.
  std::erase_if(next, [&](const FavoriteItem& f) { return f.id == *id; });
  if (auto st = persist::save_then_keep(persist::kFavoritesFile, store.favorites, std::move(next)); !st)
    return std::move(st).take_error();
  return app::null_result();
}

}  // namespace

// All three share the "favorites" lane, so their edits of the one list run one after another.
MORV_REGISTER_COMMAND(get_favorites, "favorites");
MORV_REGISTER_COMMAND(add_to_favorites, "favorites");
MORV_REGISTER_COMMAND(remove_from_favorites, "favorites");

}  // namespace commands::favorites
