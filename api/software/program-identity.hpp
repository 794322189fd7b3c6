#pragma once

// What a program file is, whatever it is called and wherever it lies: a block on a program also
// ends a renamed copy of it, a hard link to it, a copy in another folder and a start through the
// dynamic loader.
//
// An identity is the file's ELF build-id note where it has one ("build-id:<hex>"), else its size
// and the SHA-256 of its content ("sha256:<size>:<hex>"). A file that is no ELF program (a script
// starting with "#!") has none: it runs as its interpreter's process, and judging it by the
// interpreter would end every other script and program of that interpreter too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::software {

// What the headers of an ELF file say.
struct ElfFacts {
  std::string buildId;      // lower-case hex; empty when the file has no build-id note
  std::string interpreter;  // the loader the program asks for (PT_INTERP); empty for none
};

// Reads up to size bytes at the offset into out (fewer at the end of the file); false when the
// read fails.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, std::string& out)>;

// The headers of an ELF file of either class and byte order; nothing when the file is no ELF
// file (a script, anything else) or its headers are cut short.
std::optional<ElfFacts> readElfFacts(const ReadAt& read);

// The identities recorded for the blocks active now.
struct BlockedIdentities {
  // Identity -> the canonical name of the block it was recorded for.
  std::map<std::string, std::string, std::less<>> programs;
  // The loaders those programs ask for: a process of one is judged by the program it runs.
  std::set<std::string, std::less<>> loaders;

  bool empty() const { return programs.empty(); }
  // True when a file of this size may match a recorded identity (program or loader) that is a
  // content hash, so that only such files are hashed.
  bool HashesSize(std::uint64_t size) const;
};

// What a kill pass looks for: the canonical names blocked now (sorted) and their identities.
struct BlockedPrograms {
  std::vector<std::string> names;
  BlockedIdentities identities;
};

// One executable recorded for a block.
struct RecordedProgram {
  std::string file;            // where it was found, links followed
  std::int64_t changed = 0;    // its change time then, in nanoseconds
  std::string identity;        // see above
  std::string loaderIdentity;  // the identity of its loader; empty for none

  bool operator==(const RecordedProgram&) const = default;
};

// The identities of the blocked programs, kept in a small file of their own beside the stored
// list (a renamed-away original still counts after a restart, and the list's own format stays
// untouched). Safe to use from several threads.
class ProgramIdentities {
 public:
  // Block name -> its executables, oldest first.
  using Records = std::map<std::string, std::vector<RecordedProgram>, std::less<>>;

  // Reads what the file holds; an empty path keeps the identities in memory only.
  explicit ProgramIdentities(std::filesystem::path file);

  // After the blocked names changed, and at start: each name not yet resolved in this run is
  // resolved to the executables it means on this machine and new ones are recorded; names no
  // longer blocked are forgotten. Recorded identities stay, even when their file is gone (moved
  // away or renamed).
  common::Status Record(const std::vector<std::string>& names);
  // Each pass: a recorded file whose change time differs (an upgrade replaced it) is read again;
  // a new identity is added to the old, which still names copies made before.
  common::Status Refresh();
  // The identities recorded for the names.
  BlockedIdentities Of(const std::vector<std::string>& names) const;

 private:
  // Reads the file again when the change time differs; true when a record changed.
  static bool RefreshName(std::vector<RecordedProgram>& programs);
  common::Status Save();

  const std::filesystem::path file_;
  mutable std::mutex mu_;
  Records records_;
  std::set<std::string, std::less<>> resolved_;
};

// The file a process runs judged by identity: a renamed copy, a hard link or a copy elsewhere of
// a blocked program, or a program a loader runs whose name or identity is blocked. Nothing when
// none of these; else the file name of the program found, to be guarded like any name.
// (Linux; the platform's process facility asks it.)
std::optional<std::string> identifiedProgramOf(std::uint32_t process,
                                               const BlockedPrograms& blocked);

// The identity of the program file at the path and of the loader it asks for, with its change
// time; nothing when it is no ELF program or cannot be read. (Linux; none elsewhere, where
// programs are matched by name alone.)
std::optional<RecordedProgram> readProgramFile(const std::filesystem::path& file);
// The file's change time in nanoseconds, or nothing when it is gone.
std::optional<std::int64_t> fileChangeTime(const std::filesystem::path& file);

// The executables a block's name means on this machine: files of that name on PATH and the
// programs menu entries of that name start, links followed. Shells, interpreters, launchers and
// protected programs are left out: they run other programs, whose blocks they must not carry.
// (Linux: installed-apps-linux.cpp, the catalogue's own resolution; none elsewhere.)
std::vector<std::filesystem::path> programFilesNamed(std::string_view canonicalName);

}  // namespace hushgate::software
