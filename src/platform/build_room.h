// Room to build large answers for the page. The answer store (answer_store.h) bounds what is held
// for the page, but an answer takes its memory while it is built and while it waits for room to be
// held. So the calls whose answers can be whole provider lists enter here first: at most `max` of
// them are built, or wait with their finished answer, at once; the others start in the order they
// came, each as soon as one before it has been held, refused or answered small.
//
// Threading: every member may be called from any thread. A start runs on the thread that found
// room for it: the caller of enter, or the thread whose place was let go.
// Ownership: the room must be owned by a shared_ptr; each place keeps it alive.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class BuildRoom : public std::enable_shared_from_this<BuildRoom> {
 public:
  // One build's room, given back by leave() or, at the latest, when the place goes.
  class Place {
   public:
    explicit Place(std::shared_ptr<BuildRoom> room) : room_(std::move(room)) {}
    ~Place() { leave(); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    void leave();

   private:
    std::shared_ptr<BuildRoom> room_;
    std::atomic<bool> left_{false};
  };
  using Start = std::function<void(std::shared_ptr<Place>)>;

  explicit BuildRoom(std::size_t max) : max_(max == 0 ? 1 : max) {}

  // Runs start with its place now when there is room, else once there is.
  void enter(Start start);
  // Drops every waiting start, and every later one at once (the page's bridge is going).
  void close();

  std::size_t building() const;
  std::size_t waiting() const;

 private:
  void leave();

  const std::size_t max_;
  mutable std::mutex mu_;
  std::size_t building_ = 0;
  std::deque<Start> waiting_;
  bool closed_ = false;
};

}  // namespace platform
