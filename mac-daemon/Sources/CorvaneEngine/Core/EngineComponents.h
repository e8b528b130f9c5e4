#pragma once
// The engine's session components, one of each type, found by type. A
// component that reaches others holds this set weakly: while it locks, the
// engine lives; once the engine is gone the lock finds nothing.
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace corvane {

class EngineComponents {
 public:
  EngineComponents() = default;
  ~EngineComponents() { clear(); }
  EngineComponents(const EngineComponents&) = delete;
  EngineComponents& operator=(const EngineComponents&) = delete;

  template <class T>
  T& adopt(std::shared_ptr<T> component) {
    T& ref = *component;
    held_.emplace_back(std::type_index(typeid(T)), std::move(component));
    return ref;
  }
  // The one of this type, or nothing.
  template <class T>
  T* component() const {
    for (const auto& [type, held] : held_)
      if (type == std::type_index(typeid(T))) return static_cast<T*>(held.get());
    return nullptr;
  }
  // Later components may lean on earlier ones: releases them newest first.
  void clear() {
    while (!held_.empty()) held_.pop_back();
  }

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> held_;
};

}  // namespace corvane
