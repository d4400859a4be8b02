// The application handle every command receives: the registered stores (by type, each
// registered once and never replaced), the shell, and the task pool.
//
// Threading: stores are registered before the first command is dispatched and never change
// afterwards, so state<T>() needs no lock.
#pragma once

#include <cassert>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>
#include <vector>

namespace app {

class Shell;
class TaskPool;

class AppHandle {
 public:
  AppHandle(Shell& shell, TaskPool& tasks) : shell_(shell), tasks_(tasks) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  // Registers a store; the order of calls is the registration order.
  template <class T>
  T& manage(std::shared_ptr<T> store) {
    for (auto& [type, ptr] : stores_)
      if (type == std::type_index(typeid(T))) throw std::logic_error("store registered twice");
    T& ref = *store;
    stores_.emplace_back(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(store)));
    return ref;
  }

  template <class T>
  T& state() const {
    for (auto& [type, ptr] : stores_)
      if (type == std::type_index(typeid(T))) return *static_cast<T*>(ptr.get());
    throw std::logic_error("store not registered");
  }

  template <class T>
  bool has_state() const {
    for (auto& [type, ptr] : stores_)
      if (type == std::type_index(typeid(T))) return true;
    return false;
  }

  Shell& shell() const { return shell_; }
  TaskPool& tasks() const { return tasks_; }

 private:
  Shell& shell_;
  TaskPool& tasks_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> stores_;
};

}  // namespace app
