#pragma once

// The service's one object on the system bus (see blocker-interface.hpp): reads the caller's
// uid from the bus, asks polkit about the caller's bus name without waiting for its answer, and
// only then reads and checks the list. Each user's lists are the ones they sent last, whatever
// order polkit answers in.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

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

  // The number of a request as it arrives, counted per user and list.
  std::uint64_t NumberRequest(Uid uid, ListKind kind);
  // Whether the request numbered so may still be applied: false once a later request of the same
  // user and list has been.
  bool TakeTurn(Uid uid, ListKind kind, std::uint64_t number);

 private:
  struct Requests {
    std::uint64_t sent = 0;
    std::uint64_t applied = 0;
  };
  sd_bus* bus_;
  Enforcer& enforcer_;
  std::function<void()> afterChange_;
  sd_bus_slot* slot_ = nullptr;
  std::map<std::pair<Uid, ListKind>, Requests> requests_;
};

}  // namespace hushgate::service
