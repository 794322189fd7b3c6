#pragma once

#include <chrono>
#include <functional>

namespace hushgate::common {

// A moment in time. Rules take the moment as an argument; packages ask their Clock for it, so
// tests can move time wherever they like.
using Moment = std::chrono::system_clock::time_point;
using Clock = std::function<Moment()>;

inline Moment SystemNow() { return std::chrono::system_clock::now(); }

}  // namespace hushgate::common
