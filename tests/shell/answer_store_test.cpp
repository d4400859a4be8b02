// Large answers held for the page: none is pushed out while the page may still collect it, what
// is held is bounded by count and bytes, and a new answer waits for room (bounded) or is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/answer_store.h"
#include "platform/build_room.h"

namespace {

using namespace std::chrono_literals;
using platform::AnswerLimits;
using platform::AnswerStore;

std::shared_ptr<const std::string> answer(std::size_t elements) {
  std::string s = "[";
  for (std::size_t i = 0; i < elements; ++i) s += (i ? ",\"" : "\"") + std::string(8, char('a' + i % 26)) + "\"";
  return std::make_shared<const std::string>(s + "]");
}

// Takes every slice of id; the number taken, or -1 when the store no longer had it.
int take_all(AnswerStore& store, std::uint64_t id) {
  for (int n = 1; n < 100000; ++n) {
    auto s = store.next_slice(id);
    if (!s) return -1;
    if ((*s)[0] == '0') return n;
  }
  return -1;
}

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  AnswerStore::Clock fn() {
    return [this] { return now; };
  }
};

TEST(AnswerStore, AnAnswerBeingCollectedIsNeverPushedOut) {
  AnswerLimits limits;
  limits.max_answers = 4;
  limits.wait_for_room = 1ms;
  AnswerStore store(limits);
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(*store.try_hold(answer(100), 64));
  ASSERT_TRUE(store.next_slice(ids[0]));  // the page has started on the oldest
  EXPECT_FALSE(store.try_hold(answer(100), 64));
  auto refused = store.hold(answer(100), 64);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), platform::kNoRoomText);
  for (auto id : ids) EXPECT_GT(take_all(store, id), 1) << id;
  EXPECT_EQ(store.held(), 0u);
  EXPECT_EQ(store.held_bytes(), 0u);
}

TEST(AnswerStore, HeldAnswersAreBoundedByBytesToo) {
  const auto big = answer(1000);
  AnswerLimits limits;
  limits.max_bytes = 2 * big->size() + big->size() / 2;
  limits.wait_for_room = 1ms;
  AnswerStore store(limits);
  auto a = store.try_hold(big, 1000);
  auto b = store.try_hold(big, 1000);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(store.try_hold(big, 1000)) << "over the byte bound";
  EXPECT_TRUE(store.try_hold(answer(10), 1000)) << "a small one still fits";
  EXPECT_EQ(store.held_bytes(), 2 * big->size() + answer(10)->size());
  take_all(store, *a);
  EXPECT_TRUE(store.try_hold(big, 1000));

  // One answer larger than the bound on its own travels once nothing else is held.
  AnswerStore alone(limits);
  const auto huge = answer(4000);
  auto small = alone.try_hold(answer(10), 1000);
  EXPECT_FALSE(alone.try_hold(huge, 1000));
  take_all(alone, *small);
  auto id = alone.try_hold(huge, 1000);
  ASSERT_TRUE(id);
  EXPECT_GT(take_all(alone, *id), 1);
}

TEST(AnswerStore, ANewAnswerWaitsForRoomThenTravels) {
  AnswerLimits limits;
  limits.max_answers = 2;
  limits.wait_for_room = 60s;
  AnswerStore store(limits);
  auto a = *store.try_hold(answer(50), 64);
  auto b = *store.try_hold(answer(50), 64);
  auto waiting = std::async(std::launch::async, [&] { return store.hold(answer(50), 64); });
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  EXPECT_GT(take_all(store, a), 1);
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  auto c = waiting.get();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_GT(take_all(store, *c), 1);
  EXPECT_GT(take_all(store, b), 1);

  // Closing the store wakes a waiting answer at once, refused.
  store.try_hold(answer(50), 64);
  store.try_hold(answer(50), 64);
  auto late = std::async(std::launch::async, [&] { return store.hold(answer(50), 64); });
  store.close();
  ASSERT_EQ(late.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(late.get().ok());
}

TEST(AnswerStore, OnlyAnAnswerThePageLeftAloneMakesRoom) {
  FakeClock clock;
  AnswerLimits limits;
  limits.max_answers = 2;
  limits.wait_for_room = 1ms;
  limits.abandoned_after = 60s;
  AnswerStore store(limits, clock.fn());
  auto lost = *store.try_hold(answer(50), 64);
  auto busy = *store.try_hold(answer(50), 64);
  clock.now += 50s;
  ASSERT_TRUE(store.next_slice(busy));  // still being collected
  EXPECT_FALSE(store.try_hold(answer(50), 64));
  clock.now += 20s;  // lost untouched for 70 s, busy for 20 s
  auto fresh = store.try_hold(answer(50), 64);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(take_all(store, lost), -1);
  EXPECT_GT(take_all(store, busy), 1);
  EXPECT_GT(take_all(store, *fresh), 1);
}

TEST(AnswerStore, ClearLetsEverythingGo) {
  AnswerStore store;
  auto id = *store.try_hold(answer(50), 64);
  store.clear();
  EXPECT_FALSE(store.next_slice(id));
  EXPECT_EQ(store.held_bytes(), 0u);
  EXPECT_TRUE(store.try_hold(answer(50), 64));
}

}  // namespace

namespace {

using platform::BuildRoom;

// At most `max` builds at once; the others start in the order they came, each when a place is
// given back, and a place is given back once whichever way it goes.
TEST(BuildRoom, BuildsStartOnlyAsPlacesAreGivenBack) {
  auto room = std::make_shared<BuildRoom>(2);
  std::vector<int> started;
  std::vector<std::shared_ptr<BuildRoom::Place>> places;
  places.reserve(8);  // starts run inside leave(): the places must not move meanwhile
  for (int i = 0; i < 5; ++i)
    room->enter([&, i](std::shared_ptr<BuildRoom::Place> p) {
      started.push_back(i);
      places.push_back(std::move(p));
    });
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  EXPECT_EQ(room->building(), 2u);
  EXPECT_EQ(room->waiting(), 3u);
  places[1]->leave();
  places[1]->leave();  // given back once only
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  places[0].reset();  // a place dropped unused is given back too
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(room->building(), 2u);
  EXPECT_EQ(room->waiting(), 1u);
  // Closed with the page: what waits never starts, and nothing new does.
  room->close();
  room->enter([&](std::shared_ptr<BuildRoom::Place>) { started.push_back(99); });
  places.clear();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(room->building(), 0u);
  EXPECT_EQ(room->waiting(), 0u);
}

}  // namespace
