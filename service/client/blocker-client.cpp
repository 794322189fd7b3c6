/*
 * Calls the blocking service over the system bus, turning records into messages and replies into
 * records or errors. Connect opens the connection and waits for the bus's greeting; Available then
 * asks the bus whether the service runs or can be started. The Set and Get methods go through
 * setList and getList, which serve both kinds of record. One mutex guards the connection, so calls
 * run one at a time, and a Set waiting for a password holds up the others.
 */
#include "blocker-client.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/blocker-interface.hpp"

namespace hushgate::service {

using common::Error;
using common::Expected;
using common::Status;

namespace {

// Changing a list may wait for polkit to ask the administrator.
constexpr auto kChangeTimeout = std::chrono::minutes(2);
// Reading asks for no password, so this only has to cover the service's start and its answer.
constexpr auto kReadTimeout = std::chrono::seconds(25);

// Serves as both the destination and the interface name in calls to the bus itself.
constexpr const char* kBusDriver = "org.freedesktop.DBus";
constexpr const char* kBusDriverPath = "/org/freedesktop/DBus";

// Frees the strings sd-bus puts into the error, on whichever path the caller leaves.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
};

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The service's refusals carry the sentence the user reads; everything else (no reply, a bus
// that refuses the call) says what was being done.
Error callError(std::string_view method, int result, const sd_bus_error& error) {
  // The name is null when no D-Bus error was filled in, and a string_view must not be built from
  // null.
  const std::string_view name = error.name ? error.name : "";
  if ((name == kErrorNotAuthorized || name == kErrorInvalidList) && error.message)
    return Error(error.message);
  const std::string context = "blocking service " + std::string(method);
  if (error.message) return Error::Wrap(context, Error(error.message));
  // sd-bus returns negative errno values, so the sign is turned for the conversion.
  return common::ErrorFromErrno(context, -result);
}

Error encodeError(std::string_view method, int result) {
  return common::ErrorFromErrno("encode " + std::string(method) + " call", -result);
}

// Coarser durations convert to the parameter without loss: 25 seconds become 25,000,000, the unit
// sd-bus expects.
uint64_t microseconds(std::chrono::microseconds timeout) {
  return static_cast<uint64_t>(timeout.count());
}

// The member pointer picks the field sent first in each record, domain or processName, so one body
// serves both lists. Any encoding failure returns before the message is sent.
template <class Record>
Status setList(sd_bus* bus, const char* method, const std::vector<Record>& records,
               const std::string Record::*name) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, kBusName, kObjectPath, kInterface, method);
  Message call(raw);
  if (r < 0) return std::unexpected(encodeError(method, r));
  // Changing the lists of a session that is not the active one asks for the administrator; the
  // caller waits for that answer.
  r = sd_bus_message_set_allow_interactive_authorization(call.get(), 1);
  if (r >= 0) r = sd_bus_message_open_container(call.get(), 'a', kRecordSignature);
  for (const Record& record : records) {
    if (r < 0) break;
    r = sd_bus_message_append(call.get(), kRecordSignature, (record.*name).c_str(),
                              record.startTime.c_str(), record.endTime.c_str());
  }
  // An empty vector comes here with an open, empty array, which is sent as an empty list.
  if (r >= 0) r = sd_bus_message_close_container(call.get());
  if (r < 0) return std::unexpected(encodeError(method, r));

  BusError error;
  // The reply is not asked for, since a successful Set carries no values.
  r = sd_bus_call(bus, call.get(), microseconds(kChangeTimeout), &error.error, nullptr);
  if (r < 0) return std::unexpected(callError(method, r, error.error));
  return {};
}

template <class Record>
Expected<std::vector<Record>> getList(sd_bus* bus, const char* method, std::string Record::*name) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, kBusName, kObjectPath, kInterface, method);
  Message call(raw);
  if (r < 0) return std::unexpected(encodeError(method, r));
  BusError error;
  // raw still points to the message that call owns. Without the reset, a failed call could leave
  // it there, and reply would release the same message a second time.
  raw = nullptr;
  r = sd_bus_call(bus, call.get(), microseconds(kReadTimeout), &error.error, &raw);
  Message reply(raw);
  if (r < 0) return std::unexpected(callError(method, r, error.error));

  std::vector<Record> records;
  r = sd_bus_message_enter_container(reply.get(), 'a', kRecordSignature);
  while (r >= 0) {
    const char* key = nullptr;
    const char* startTime = nullptr;
    const char* endTime = nullptr;
    r = sd_bus_message_read(reply.get(), kRecordSignature, &key, &startTime, &endTime);
    // Zero means the end of the array and a negative value a failed read; the check after the loop
    // tells them apart.
    if (r <= 0) break;
    Record record;
    // The strings read belong to the reply, so they are copied into the record before the reply is
    // released.
    record.*name = key;
    record.startTime = startTime;
    record.endTime = endTime;
    records.push_back(std::move(record));
  }
  if (r >= 0) r = sd_bus_message_exit_container(reply.get());
  if (r < 0)
    return common::FailWrapped("read " + std::string(method) + " reply",
                               common::ErrorFromErrno("decode", -r));
  return records;
}

}  // namespace

// Takes over the caller's reference to the bus; the destructor gives it up.
BlockerClient::BlockerClient(sd_bus* bus, std::chrono::milliseconds probeTimeout)
    : bus_(bus), probeTimeout_(probeTimeout) {}

// Sends what is still queued before it closes the connection.
BlockerClient::~BlockerClient() { sd_bus_flush_close_unref(bus_); }

Expected<std::unique_ptr<BlockerClient>> BlockerClient::Connect(
    std::chrono::milliseconds probeTimeout) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) return std::unexpected(common::ErrorFromErrno("connect to the system bus", -r));
  // sd-bus would wait for the bus's greeting for a minute and more; a bus that has not greeted
  // within the probe's time is as good as none.
  const auto deadline = std::chrono::steady_clock::now() + probeTimeout;
  // An error state also counts as not ready here; the next sd_bus_process call then reports it and
  // ends the loop.
  while (r >= 0 && sd_bus_is_ready(bus) <= 0) {
    r = sd_bus_process(bus, nullptr);
    // A positive result means that something was processed and more may be waiting, so no sleep
    // yet; a negative one ends the loop through its condition.
    if (r != 0) continue;
    // Measured against one deadline, so many short wake-ups cannot stretch the total. The rest is
    // rounded up, so a fraction of a microsecond does not become a wait of zero.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
      r = -ETIMEDOUT;
    else
      r = sd_bus_wait(bus, microseconds(std::chrono::ceil<std::chrono::microseconds>(left)));
  }
  if (r < 0) {
    // No client owns the connection yet, so it is released by hand.
    sd_bus_unref(bus);
    return std::unexpected(common::ErrorFromErrno("connect to the system bus", -r));
  }
  return std::unique_ptr<BlockerClient>(new BlockerClient(bus, probeTimeout));
}

// Both questions go to the bus, not to the service, so asking does not start it. Each has the full
// probe timeout, so two slow answers can take twice that long.
bool BlockerClient::Available() {
  std::lock_guard lock(mutex_);
  const uint64_t timeout = microseconds(probeTimeout_);
  auto ask = [&](const char* method, const char* argument) -> Message {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_, &raw, kBusDriver, kBusDriverPath, kBusDriver, method) <
        0)
      return nullptr;
    Message call(raw);
    if (argument && sd_bus_message_append(call.get(), "s", argument) < 0) return nullptr;
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call(bus_, call.get(), timeout, &error.error, &reply) < 0) return nullptr;
    return Message(reply);
  };

  // A failed or negative answer is not final: a service that is not running may still be one the
  // bus can start.
  if (Message reply = ask("NameHasOwner", kBusName)) {
    int owned = 0;
    if (sd_bus_message_read(reply.get(), "b", &owned) > 0 && owned) return true;
  }
  Message reply = ask("ListActivatableNames", nullptr);
  if (!reply) return false;
  char** names = nullptr;
  if (sd_bus_message_read_strv(reply.get(), &names) < 0) return false;
  bool found = false;
  // The strings and the array were allocated for the caller, so the loop runs on after a match to
  // free each one.
  for (char** name = names; name && *name; ++name) {
    if (std::string_view(*name) == kBusName) found = true;
    free(*name);
  }
  free(names);
  return found;
}

// The lock is held until the service answers, which can take as long as kChangeTimeout.
Status BlockerClient::SetWebsites(const std::vector<website::BlockedWebsite>& websites) {
  std::lock_guard lock(mutex_);
  return setList(bus_, kSetWebsites, websites, &website::BlockedWebsite::domain);
}

Status BlockerClient::SetSoftware(const std::vector<software::BlockedSoftware>& programs) {
  std::lock_guard lock(mutex_);
  return setList(bus_, kSetSoftware, programs, &software::BlockedSoftware::processName);
}

Expected<std::vector<website::BlockedWebsite>> BlockerClient::GetWebsites() {
  std::lock_guard lock(mutex_);
  return getList(bus_, kGetWebsites, &website::BlockedWebsite::domain);
}

Expected<std::vector<software::BlockedSoftware>> BlockerClient::GetSoftware() {
  std::lock_guard lock(mutex_);
  return getList(bus_, kGetSoftware, &software::BlockedSoftware::processName);
}

// Null stands for both no connection and no service; the reason is dropped, and an unused
// connection is closed with its client.
std::unique_ptr<BlockerClient> ConnectWhenAvailable() {
  auto client = BlockerClient::Connect();
  if (!client || !(*client)->Available()) return nullptr;
  return std::move(*client);
}

}  // namespace hushgate::service
