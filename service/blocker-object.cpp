/*
 * Answers the D-Bus calls that change and read each user's block lists. A Set call is tied to the
 * caller's uid, measured and numbered, then parked in a PendingChange while polkit is asked;
 * OnPolkitAnswer later reads, checks and applies the list and sends the reply. The Get calls are
 * answered at once from the enforcer. The handlers are C callbacks that reach the BlockerObject
 * through userdata, so it has to outlive the calls still waiting for polkit. Its counters in
 * requests_ decide whether a late approval may still change anything.
 */
#include "blocker-object.hpp"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blocker-interface.hpp"

namespace hushgate::service {
namespace {

constexpr const char* kPolkitName = "org.freedesktop.PolicyKit1";
constexpr const char* kPolkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kPolkitInterface = "org.freedesktop.PolicyKit1.Authority";
// Polkit may wait for the user to type a password.
constexpr uint64_t kPolkitTimeoutMicroseconds = 120ull * 1000 * 1000;
// Polkit's CheckAuthorization flag that lets it show a password dialog; without the flag it
// decides from its rules alone.
constexpr uint32_t kAllowUserInteraction = 1;

// A call waiting for polkit's answer about its caller. Its list is read only once polkit allows
// the change.
struct PendingChange {
  BlockerObject* object;
  // A counted reference, released by the destructor, because the message is needed after the
  // method handler has returned.
  sd_bus_message* call;
  Uid uid;
  ListKind kind;
  // The caller's requests of this kind are numbered as they arrive.
  std::uint64_t number;

  ~PendingChange() { sd_bus_message_unref(call); }
};

// Takes the effective uid from the bus, not from anything in the message. Returns 0, or a negative
// errno with uid left as it was.
int CallerUid(sd_bus_message* call, Uid& uid) {
  sd_bus_creds* creds = nullptr;
  int r = sd_bus_query_sender_creds(call, SD_BUS_CREDS_EUID, &creds);
  if (r < 0) return r;
  uid_t euid = 0;
  r = sd_bus_creds_get_euid(creds, &euid);
  sd_bus_creds_unref(creds);
  if (r < 0) return r;
  uid = euid;
  return 0;
}

// Whether the call's list holds more than the most a list may, found by stepping over the records
// without reading them; the message is rewound for the reading that follows.
int ListTooLong(sd_bus_message* call) {
  int r = sd_bus_message_enter_container(call, 'a', kRecordSignature);
  std::size_t count = 0;
  // Stops one record past the limit, which is enough to know: with a limit of 1,000 the 1,001st
  // record makes count 1,001 and ends the loop, however many follow. A shorter list ends it when
  // the skip returns 0 at the end of the array.
  while (r > 0 && count <= kMaxListEntries) {
    r = sd_bus_message_skip(call, kRecordSignature);
    if (r > 0) ++count;
  }
  if (r < 0) return r;
  // The 1 rewinds the whole message, not just the array, so ReadList can enter the container again
  // from the start.
  if (int rewound = sd_bus_message_rewind(call, 1); rewound < 0) return rewound;
  return count > kMaxListEntries ? 1 : 0;
}

// Returns a negative errno on a failed read, and entries may then hold the records read so far;
// use them only after success.
int ReadList(sd_bus_message* call, List& entries) {
  int r = sd_bus_message_enter_container(call, 'a', kRecordSignature);
  if (r < 0) return r;
  const char* name = nullptr;
  const char* start = nullptr;
  const char* end = nullptr;
  while ((r = sd_bus_message_read(call, kRecordSignature, &name, &start, &end)) > 0) {
    entries.push_back({name, start, end});
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(call);
}

// The text goes through "%s" so that a percent sign in the message is not taken as a format.
int ReplyInvalidList(sd_bus_message* call, const common::Error& error) {
  return sd_bus_reply_method_errorf(call, kErrorInvalidList, "%s", error.message().c_str());
}

// A failed step leaves its errno in r and stops the rest. An empty list still writes an array,
// with no records in it.
int AppendList(sd_bus_message* reply, const List& entries) {
  int r = sd_bus_message_open_container(reply, 'a', kRecordSignature);
  for (const auto& entry : entries) {
    if (r < 0) return r;
    r = sd_bus_message_append(reply, kRecordSignature, entry.key.c_str(), entry.startTime.c_str(),
                              entry.endTime.c_str());
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(reply);
}

int AppendNames(sd_bus_message* reply, const std::vector<std::string>& names) {
  std::vector<char*> strv;
  // The pointers are borrowed from names, which must not change until the append has returned. The
  // cast only suits the C signature.
  for (const auto& name : names) strv.push_back(const_cast<char*>(name.c_str()));
  // The null marks the end of the array for sd-bus; with no names it is the sole element and an
  // empty array is sent.
  strv.push_back(nullptr);
  return sd_bus_message_append_strv(reply, strv.data());
}

// Whether polkit's reply to CheckAuthorization grants the action.
bool Authorized(sd_bus_message* reply) {
  // A timeout of the asynchronous call also arrives as an error message, so silence from polkit
  // counts as a refusal.
  if (sd_bus_message_is_method_error(reply, nullptr)) return false;
  // sd-bus stores a "b" value in an int; a C++ bool would be too small for the write.
  int authorized = 0;
  int challenge = 0;
  if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") < 0) return false;
  if (sd_bus_message_read(reply, "bb", &authorized, &challenge) < 0) return false;
  return authorized != 0;
}

// Owns the pending change from here on, so every return frees it. Each path answers the original
// call itself: an error returned from this callback concerns polkit's reply and would not reach
// the caller.
int OnPolkitAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  std::unique_ptr<PendingChange> pending(static_cast<PendingChange*>(userdata));
  sd_bus_message* call = pending->call;
  if (!Authorized(reply)) {
    sd_bus_reply_method_errorf(call, kErrorNotAuthorized,
                               "not authorized to change the block lists");
    return 0;
  }
  List entries;
  if (int r = ReadList(call, entries); r < 0) {
    sd_bus_reply_method_errno(call, r, nullptr);
    return 0;
  }
  // Checked before the turn is taken, so an invalid list does not displace an older one. If
  // request 2 is invalid, applied stays as it was and request 1, approved later, still goes in.
  auto valid = ValidateSentList(pending->kind, entries);
  if (!valid) {
    ReplyInvalidList(call, valid.error());
    return 0;
  }
  // Polkit may answer about a caller's requests out of order (one waits for a password, the
  // next does not). A list older than the one in force was replaced by that one as soon as it
  // was sent: it succeeds, and changes nothing.
  BlockerObject& object = *pending->object;
  if (!object.TakeTurn(pending->uid, pending->kind, pending->number)) {
    sd_bus_reply_method_return(call, "");
    return 0;
  }
  // The enforcer gets the validator's result, not the entries as they were sent.
  if (auto replaced = object.enforcer().Replace(pending->uid, pending->kind, std::move(*valid));
      !replaced) {
    sd_bus_reply_method_errorf(call, SD_BUS_ERROR_FAILED, "%s", replaced.error().message().c_str());
    return 0;
  }
  // Reached only when the list has been replaced; refused, invalid, outdated and failed requests
  // do not run the callback.
  object.AfterChange();
  sd_bus_reply_method_return(call, "");
  return 0;
}

int AskPolkit(BlockerObject& object, std::unique_ptr<PendingChange> pending) {
  // A caller that did not allow a prompt gets polkit's answer without one.
  const uint32_t flags = sd_bus_message_get_allow_interactive_authorization(pending->call) > 0
                             ? kAllowUserInteraction
                             : 0;
  sd_bus_message* check = nullptr;
  int r = sd_bus_message_new_method_call(object.bus(), &check, kPolkitName, kPolkitPath,
                                         kPolkitInterface, "CheckAuthorization");
  if (r >= 0) {
    // The subject is a kind with a one-entry dictionary, name to the caller's bus name. After the
    // action come an empty details dictionary (the 0 is its length), the flags and an empty
    // cancellation id.
    r = sd_bus_message_append(check, "(sa{sv})sa{ss}us", "system-bus-name", 1, "name", "s",
                              sd_bus_message_get_sender(pending->call), kChangeOwnListsAction, 0,
                              flags, "");
  }
  if (r >= 0) {
    // With no slot asked for, the pending call belongs to the bus connection and the BlockerObject
    // cannot cancel it.
    r = sd_bus_call_async(object.bus(), nullptr, check, OnPolkitAnswer, pending.get(),
                          kPolkitTimeoutMicroseconds);
  }
  sd_bus_message_unref(check);
  // The callback was not registered, so pending still owns the change and frees it here, and the
  // caller gets the errno as an error reply.
  if (r < 0) return r;
  pending.release();  // OnPolkitAnswer owns it now
  // A positive result tells sd-bus that the call is taken care of; the reply follows from
  // OnPolkitAnswer.
  return 1;
}

// Only the list's length is looked at before polkit answers: a caller it refuses costs no
// reading of the list.
int SetList(sd_bus_message* call, void* userdata, ListKind kind) {
  auto& object = *static_cast<BlockerObject*>(userdata);
  Uid uid = 0;
  // sd-bus turns a negative result from a method handler into an error reply.
  if (int r = CallerUid(call, uid); r < 0) return r;
  if (int r = ListTooLong(call); r != 0) {
    return r < 0 ? r : ReplyInvalidList(call, TooLongListError());
  }
  // The number is drawn on arrival, not on approval, since polkit's answers may change the order.
  // A list refused above for its length has drawn none.
  return AskPolkit(
      object, std::unique_ptr<PendingChange>(new PendingChange{
                  &object, sd_bus_message_ref(call), uid, kind, object.NumberRequest(uid, kind)}));
}

// Needs no approval, because the uid comes from the bus and selects the caller's own list only.
int GetList(sd_bus_message* call, void* userdata, ListKind kind) {
  auto& object = *static_cast<BlockerObject*>(userdata);
  Uid uid = 0;
  if (int r = CallerUid(call, uid); r < 0) return r;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0) r = AppendList(reply, object.enforcer().Get(uid, kind));
  // A null bus means the one the message was created on.
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// The vtable gives all methods the same userdata, so the kind of list has to be fixed by a wrapper
// for each method.
int SetWebsites(sd_bus_message* call, void* userdata, sd_bus_error*) {
  return SetList(call, userdata, ListKind::Websites);
}
int SetSoftware(sd_bus_message* call, void* userdata, sd_bus_error*) {
  return SetList(call, userdata, ListKind::Software);
}
int GetWebsites(sd_bus_message* call, void* userdata, sd_bus_error*) {
  return GetList(call, userdata, ListKind::Websites);
}
int GetSoftware(sd_bus_message* call, void* userdata, sd_bus_error*) {
  return GetList(call, userdata, ListKind::Software);
}

int GetStatus(sd_bus_message* call, void* userdata, sd_bus_error*) {
  auto& object = *static_cast<BlockerObject*>(userdata);
  Uid uid = 0;
  if (int r = CallerUid(call, uid); r < 0) return r;
  const EnforcementStatus status = object.enforcer().StatusOf(uid);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  // The order of the appends, names, names, time, error, has to match kStatusSignature.
  if (r >= 0) r = AppendNames(reply, status.activeDomains);
  if (r >= 0) r = AppendNames(reply, status.activePrograms);
  if (r >= 0) {
    r = sd_bus_message_append(reply, "xs", status.lastHostsWriteUnixSeconds,
                              status.lastError.c_str());
  }
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Anyone may call; the Set methods ask polkit themselves.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_NAMES(kSetWebsites, kListSignature, SD_BUS_PARAM(websites), "", ,
                             SetWebsites, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(kSetSoftware, kListSignature, SD_BUS_PARAM(programs), "", ,
                             SetSoftware, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(kGetWebsites, "", , kListSignature, SD_BUS_PARAM(websites),
                             GetWebsites, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(kGetSoftware, "", , kListSignature, SD_BUS_PARAM(programs),
                             GetSoftware, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(kGetStatus, "", , kStatusSignature,
                             SD_BUS_PARAM(activeDomains) SD_BUS_PARAM(activePrograms)
                                 SD_BUS_PARAM(lastHostsWriteUnixSeconds) SD_BUS_PARAM(lastError),
                             GetStatus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

// The bus and the enforcer are borrowed and must stay valid while the object is in use. No call
// arrives before Publish.
BlockerObject::BlockerObject(sd_bus* bus, Enforcer& enforcer, std::function<void()> afterChange)
    : bus_(bus), enforcer_(enforcer), afterChange_(std::move(afterChange)) {}

// Releasing the slot takes the vtable off the bus, so no new call reaches a destroyed object.
// Before Publish the slot is null, which sd-bus accepts.
BlockerObject::~BlockerObject() { sd_bus_slot_unref(slot_); }

// A first request creates a zeroed entry and gets number 1, so an applied value of 0 means that
// none has been applied.
std::uint64_t BlockerObject::NumberRequest(Uid uid, ListKind kind) {
  return ++requests_[{uid, kind}].sent;
}

bool BlockerObject::TakeTurn(Uid uid, ListKind kind, std::uint64_t number) {
  auto& requests = requests_[{uid, kind}];
  // If request 2 is approved first, applied becomes 2 and request 1 is turned away; approved in
  // order, both are applied. Another user or the other list has its own counters.
  if (number < requests.applied) return false;
  requests.applied = number;
  return true;
}

int BlockerObject::Publish() {
  // The object is registered before the name is taken, so a client that sees the name also finds
  // the object.
  int r = sd_bus_add_object_vtable(bus_, &slot_, kObjectPath, kInterface, kVtable, this);
  if (r < 0) return r;
  // With no flags the request neither queues nor takes the name from another owner: it fails if
  // the name is held.
  return sd_bus_request_name(bus_, kBusName, 0);
}

}  // namespace hushgate::service
