#pragma once

// The service's one object on the system bus (see blocker-interface.hpp): reads the caller's
// uid from the bus, checks every list before asking polkit, and asks polkit about the caller's
// bus name without waiting for its answer.

#include <systemd/sd-bus.h>

#include <functional>

#include "enforcer.hpp"

namespace hushgate::service {

class BlockerObject {
 public:
  // afterChange runs after every list the service has taken.
  BlockerObject(sd_bus* bus, Enforcer& enforcer, std::function<void()> afterChange);
  BlockerObject(const BlockerObject&) = delete;
  BlockerObject& operator=(const BlockerObject&) = delete;
  ~BlockerObject();

  // Publishes the object and takes the well-known name; a negative errno on failure.
  int Publish();

  // For the method handlers (C callbacks).
  sd_bus* bus() const { return bus_; }
  Enforcer& enforcer() { return enforcer_; }
  void AfterChange() { afterChange_(); }

 private:
  sd_bus* bus_;
  Enforcer& enforcer_;
  std::function<void()> afterChange_;
  sd_bus_slot* slot_ = nullptr;
};

}  // namespace hushgate::service
