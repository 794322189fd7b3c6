#pragma once

// The system bus interface of hushgated, shared by the service and the app's client. Version 1:
// a change of a signature or an error name is a new interface (Blocker2), never an edit here.
//
//   SetWebsites(a(sss) websites)     (domain, startTime, endTime); replaces the caller's list
//   SetSoftware(a(sss) programs)     (processName, startTime, endTime); replaces the caller's list
//   GetWebsites() -> a(sss)          the caller's own website list
//   GetSoftware() -> a(sss)          the caller's own software list
//   GetStatus() -> (as activeDomains, as activePrograms,
//                   x lastHostsWriteUnixSeconds (0 = never), s lastError)
//
// The lists belong to the uid the bus reports for the caller. The Set methods ask polkit for
// kChangeOwnListsAction with the caller's bus name as the subject (allowing a prompt only when
// the call allows interactive authorization) before reading the list; a list of more than
// 1,000 records is refused before that. A refusal is a D-Bus error named below whose message is
// the sentence the page shows. Each user's list of each kind is the one they sent last: a Set
// whose approval comes after that of a later Set of the same user and kind succeeds without
// changing anything. GetStatus's lastError is the caller's own (their stored lists) or one of
// the hosts or policy writes, which concern every user.

namespace hushgate::service {

inline constexpr const char* kBusName = "app.hushgate.Blocker1";
inline constexpr const char* kObjectPath = "/app/hushgate/Blocker1";
inline constexpr const char* kInterface = "app.hushgate.Blocker1";

inline constexpr const char* kSetWebsites = "SetWebsites";
inline constexpr const char* kSetSoftware = "SetSoftware";
inline constexpr const char* kGetWebsites = "GetWebsites";
inline constexpr const char* kGetSoftware = "GetSoftware";
inline constexpr const char* kGetStatus = "GetStatus";

// One record of either list: (domain or processName, startTime, endTime), times as "HH:MM".
inline constexpr const char* kListSignature = "a(sss)";
inline constexpr const char* kRecordSignature = "(sss)";
inline constexpr const char* kStatusSignature = "asasxs";

inline constexpr const char* kErrorNotAuthorized = "app.hushgate.Blocker1.Error.NotAuthorized";
inline constexpr const char* kErrorInvalidList = "app.hushgate.Blocker1.Error.InvalidList";

inline constexpr const char* kChangeOwnListsAction = "app.hushgate.blocker.change-own-lists";

}  // namespace hushgate::service
