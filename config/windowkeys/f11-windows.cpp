// Windows: a task polls F11 20 times a second and acts on the moment it goes down, while the
// program's own window is in front.

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "api/common/utf8.hpp"
#include "config/windowkeys/f11-poller.hpp"
#include "config/windowkeys/windowkeys.hpp"

namespace hushgate::windowkeys {
namespace {

constexpr int kF11 = 0x7A;
constexpr SHORT kDownBit = static_cast<SHORT>(0x8000);
constexpr auto kPeriod = std::chrono::milliseconds(50);

using GetAsyncKeyStateFn = SHORT(WINAPI*)(int);
using GetForegroundWindowFn = HWND(WINAPI*)();
using FindWindowWFn = HWND(WINAPI*)(LPCWSTR, LPCWSTR);

struct User32 {
  GetAsyncKeyStateFn getAsyncKeyState = nullptr;
  GetForegroundWindowFn getForegroundWindow = nullptr;
  FindWindowWFn findWindowW = nullptr;
};

template <class Function>
Function resolve(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const User32& user32() {
  static const User32 functions = [] {
    User32 f;
    if (HMODULE module = LoadLibraryW(L"user32.dll")) {
      f.getAsyncKeyState = resolve<GetAsyncKeyStateFn>(module, "GetAsyncKeyState");
      f.getForegroundWindow = resolve<GetForegroundWindowFn>(module, "GetForegroundWindow");
      f.findWindowW = resolve<FindWindowWFn>(module, "FindWindowW");
    }
    return f;
  }();
  return functions;
}

// A top-level window with the title, as the system's lookup finds it; no handle is cached.
HWND hushgateWindowHandle() {
  if (user32().findWindowW == nullptr) return nullptr;
  const std::wstring title = common::WideFromUtf8(kWindowTitle);
  return user32().findWindowW(nullptr, title.c_str());
}

bool isKeyDown(int virtualKey) {
  if (user32().getAsyncKeyState == nullptr) return false;
  return (user32().getAsyncKeyState(virtualKey) & kDownBit) != 0;
}

bool windowInFront() {
  const HWND window = hushgateWindowHandle();
  return window != nullptr && user32().getForegroundWindow != nullptr &&
         window == user32().getForegroundWindow();
}

}  // namespace

void setupF11Hotkey(shell::ContextPtr context) {
  std::thread([done = context->Done()] {
    RunF11Poller({windowInFront, [] { return isKeyDown(kF11); }}, toggleFullscreen, done, kPeriod);
  }).detach();
}

}  // namespace hushgate::windowkeys
