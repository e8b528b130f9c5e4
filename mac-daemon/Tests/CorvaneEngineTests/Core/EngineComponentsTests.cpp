#include "CorvaneEngine/Core/EngineComponents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Writes its name to a shared list when released, and may look for another component then.
struct NotingComponent {
  NotingComponent(std::string name, std::vector<std::string>& released) : name(std::move(name)), released(released) {}
  ~NotingComponent() { released.push_back(name); }
  std::string name;
  std::vector<std::string>& released;
};
struct FirstComponent : NotingComponent {
  using NotingComponent::NotingComponent;
};
struct SecondComponent : NotingComponent {
  using NotingComponent::NotingComponent;
};
struct ThirdComponent : NotingComponent {
  using NotingComponent::NotingComponent;
  // A later component leans on an earlier one while it goes.
  const EngineComponents* set = nullptr;
  ~ThirdComponent() { released.push_back(set && set->component<FirstComponent>() ? "first still held" : "first gone"); }
};

// Stands in for the engine: the set is one member of a larger owner.
struct ComponentsOwner {
  std::vector<std::string> released;
  EngineComponents components;
};

TEST(EngineComponents, FindsEachComponentByItsExactTypeAndNothingForAnother) {
  std::vector<std::string> released;
  EngineComponents set;
  auto& first = set.adopt(std::make_shared<FirstComponent>("first", released));
  EXPECT_EQ(set.component<FirstComponent>(), &first);
  // A base of an adopted component is not the component's type.
  EXPECT_EQ(set.component<NotingComponent>(), nullptr);
  EXPECT_EQ(set.component<SecondComponent>(), nullptr);
  auto& second = set.adopt(std::make_shared<SecondComponent>("second", released));
  EXPECT_EQ(set.component<SecondComponent>(), &second);
  EXPECT_EQ(set.component<FirstComponent>(), &first);
}

TEST(EngineComponents, ReleasesNewestFirstWhileOlderOnesAreStillFound) {
  std::vector<std::string> released;
  {
    EngineComponents set;
    set.adopt(std::make_shared<FirstComponent>("first", released));
    set.adopt(std::make_shared<SecondComponent>("second", released));
    auto third = std::make_shared<ThirdComponent>("third", released);
    third->set = &set;
    set.adopt(std::move(third));
  }
  EXPECT_EQ(released, (std::vector<std::string>{"first still held", "third", "second", "first"}));
}

TEST(EngineComponents, ClearLeavesNothingToFind) {
  std::vector<std::string> released;
  EngineComponents set;
  set.adopt(std::make_shared<FirstComponent>("first", released));
  set.clear();
  EXPECT_EQ(released, std::vector<std::string>{"first"});
  EXPECT_EQ(set.component<FirstComponent>(), nullptr);
}

TEST(EngineComponents, AWeakHandleSharingTheOwnerKeepsItAliveOnlyWhileLocked) {
  auto owner = std::make_shared<ComponentsOwner>();
  owner->components.adopt(std::make_shared<FirstComponent>("first", owner->released));
  std::weak_ptr<const EngineComponents> weak = std::shared_ptr<const EngineComponents>(owner, &owner->components);
  std::weak_ptr<ComponentsOwner> ownerGone = owner;
  {
    auto locked = weak.lock();
    owner.reset();
    // The lock holds the whole owner, so the set and its components stay.
    ASSERT_TRUE(locked);
    EXPECT_FALSE(ownerGone.expired());
    EXPECT_NE(locked->component<FirstComponent>(), nullptr);
  }
  EXPECT_TRUE(ownerGone.expired());
  EXPECT_FALSE(weak.lock());
}

}  // namespace
}  // namespace corvane
