/*
 * Reads build-ids and loader paths out of ELF headers, and keeps for each blocked name the
 * identities its files have had. Record and Refresh update those records through readProgramFile
 * and fileChangeTime and save them only when something changed. Of turns them into the collections
 * a kill pass matches against. The constructor loads the saved file once; from then on records_ is
 * the working copy, guarded by mu_. Save and RefreshName take no lock themselves and rely on their
 * caller holding it.
 */
#include "program-identity.hpp"

#include <algorithm>
#include <charconv>

#include "api/common/json-store.hpp"

namespace hushgate::software {
namespace {

constexpr std::uint32_t kProgramInterpreter = 3;  // PT_INTERP
constexpr std::uint32_t kNoteSegment = 4;         // PT_NOTE
constexpr std::uint32_t kGnuBuildId = 3;          // NT_GNU_BUILD_ID
// Far beyond what a real program carries; a file claiming more is not read further.
constexpr std::size_t kMostHeaders = 256;
constexpr std::size_t kLongestNotes = 64 * 1024;
constexpr std::size_t kLongestInterpreter = 4096;
// An upgrade adds an identity to the old ones; a block keeps at most this many per name.
constexpr std::size_t kMostRecordsPerName = 32;

// Little- or big-endian integers out of a byte string, as the file's header says.
class Bytes {
 public:
  explicit Bytes(bool bigEndian) : bigEndian_(bigEndian) {}
  // Takes the most significant byte first: the bytes 02 01 give 0x0201 in big-endian order and
  // 0x0102 in little-endian. Nothing is checked against the length here, so callers establish
  // beforehand that offset + width fits.
  std::uint64_t At(std::string_view bytes, std::size_t offset, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const auto byte =
          static_cast<unsigned char>(bytes[offset + (bigEndian_ ? i : width - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  bool bigEndian_;
};

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte of 0x80 or more would shift to a negative index without this
    // cast.
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The GNU build-id among a note segment's notes, or empty.
std::string BuildIdNote(std::string_view notes, std::size_t align, const Bytes& bytes) {
  // Rounds up to the next multiple of align: with 4, 13 becomes 16 and 16 stays 16.
  auto padded = [align](std::uint64_t n) { return (n + align - 1) / align * align; };
  std::size_t at = 0;
  // A note opens with three 4-byte numbers, so fewer than 12 bytes left means the end. The check
  // at the loop's foot keeps at within the segment, so this subtraction cannot wrap.
  while (notes.size() - at >= 12) {
    const std::uint64_t nameSize = bytes.At(notes, at, 4);
    const std::uint64_t descSize = bytes.At(notes, at + 4, 4);
    const std::uint64_t type = bytes.At(notes, at + 8, 4);
    // Offsets are aligned within the segment, whose start is itself aligned.
    const std::uint64_t name = at + 12, desc = padded(name + nameSize);
    if (desc > notes.size() || descSize > notes.size() - desc) return {};
    // Note types are numbered separately by each owner, so type 3 means a build-id only under the
    // name GNU, whose size of 4 counts its closing null.
    if (type == kGnuBuildId && nameSize == 4 &&
        notes.substr(name, 4) == std::string_view("GNU\0", 4)) {
      return Hex(notes.substr(desc, descSize));
    }
    at = padded(desc + descSize);
    if (at > notes.size()) return {};
  }
  return {};
}

}  // namespace

std::optional<ElfFacts> readElfFacts(const ReadAt& read) {
  std::string head;
  // A short file is accepted as long as a 32-bit header, 52 bytes, fits; the 64 bytes of a 64-bit
  // one are checked once the class is known.
  if (!read(0, 4096, head) || head.size() < 52 ||
      !head.starts_with("\x7f"
                        "ELF")) {
    return std::nullopt;
  }
  // Byte 4 is the class, 1 for 32-bit and 2 for 64-bit; byte 5 is the byte order, 1 for
  // little-endian and 2 for big-endian.
  const bool wide = head[4] == 2;
  if ((head[4] != 1 && !wide) || (head[5] != 1 && head[5] != 2)) return std::nullopt;
  const Bytes bytes(head[5] == 2);
  if (wide && head.size() < 64) return std::nullopt;
  const std::uint64_t headersAt = wide ? bytes.At(head, 32, 8) : bytes.At(head, 28, 4);
  const std::uint64_t headerSize = bytes.At(head, wide ? 54 : 42, 2);
  const std::uint64_t headerCount = bytes.At(head, wide ? 56 : 44, 2);
  // Each entry must be long enough for the fields read below. Longer ones are fine, because the
  // loop steps by headerSize.
  if (headerSize < (wide ? 56u : 32u) || headerCount > kMostHeaders) return std::nullopt;

  // Whatever lies in the first block is served from it; the rest is read.
  auto readSpan = [&](std::uint64_t offset, std::uint64_t size, std::string& out) {
    // The offset is tested first so that the subtraction cannot wrap. An empty table at offset 0
    // is served from here too, giving facts without a build-id or interpreter.
    if (offset <= head.size() && size <= head.size() - offset) {
      out.assign(head, offset, size);
      return true;
    }
    return read(offset, size, out) && out.size() == size;
  };
  std::string headers;
  if (!readSpan(headersAt, headerSize * headerCount, headers)) return std::nullopt;

  ElfFacts facts;
  for (std::uint64_t i = 0; i < headerCount; ++i) {
    const std::string_view header = std::string_view(headers).substr(i * headerSize, headerSize);
    const std::uint64_t type = bytes.At(header, 0, 4);
    const std::uint64_t offset = wide ? bytes.At(header, 8, 8) : bytes.At(header, 4, 4);
    const std::uint64_t size = wide ? bytes.At(header, 32, 8) : bytes.At(header, 16, 4);
    const std::uint64_t align = wide ? bytes.At(header, 48, 8) : bytes.At(header, 28, 4);
    std::string content;
    // A segment that is too long or cannot be read is skipped, and the rest of the file still
    // counts.
    if (type == kProgramInterpreter && size <= kLongestInterpreter &&
        readSpan(offset, size, content)) {
      facts.interpreter = content.substr(0, content.find('\0'));
    } else if (type == kNoteSegment && facts.buildId.empty() && size <= kLongestNotes &&
               readSpan(offset, size, content)) {
      // Any alignment other than 8 is taken as 4, including 0, which would otherwise be a divisor
      // in BuildIdNote.
      facts.buildId = BuildIdNote(content, align == 8 ? 8 : 4, bytes);
    }
  }
  return facts;
}

bool BlockedIdentities::HashesSize(std::uint64_t size) const {
  // Keys are sorted, so the first one at or after the prefix tells whether any has it. For 164
  // bytes the prefix is "sha256:164:", whose last colon keeps 1640 from matching.
  const std::string prefix = "sha256:" + std::to_string(size) + ":";
  const auto program = programs.lower_bound(prefix);
  const auto loader = loaders.lower_bound(prefix);
  return (program != programs.end() && program->first.starts_with(prefix)) ||
         (loader != loaders.end() && loader->starts_with(prefix));
}

namespace {

using Records = ProgramIdentities::Records;

std::string StringMember(const common::Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// An unreadable file is no loss: it holds only what the next Record finds again.
Records ParseRecords(std::string_view text) {
  Records records;
  auto json = common::ParseJson(text);
  if (!json || !json->is_object()) return records;
  for (const auto& [name, list] : json->items()) {
    if (!list.is_array()) continue;
    for (const auto& item : list) {
      if (!item.is_object()) continue;
      RecordedProgram program{StringMember(item, "file"), 0, StringMember(item, "identity"),
                              StringMember(item, "loader")};
      if (const auto changed = item.find("changed");
          changed != item.end() && changed->is_number_integer()) {
        program.changed = changed->get<std::int64_t>();
      }
      // The name gets its entry only here, so one without a usable record leaves none.
      if (!program.identity.empty()) records[name].push_back(std::move(program));
    }
  }
  return records;
}

std::string FormatRecords(const Records& records) {
  common::Json json = common::Json::object();
  for (const auto& [name, programs] : records) {
    common::Json list = common::Json::array();
    for (const auto& program : programs) {
      // ParseRecords looks for these same keys; one renamed here alone would be lost on the next
      // load.
      list.push_back({{"file", program.file},
                      {"changed", program.changed},
                      {"identity", program.identity},
                      {"loader", program.loaderIdentity}});
    }
    json[name] = std::move(list);
  }
  return common::FormatStoreJson(json);
}

// The latest record of the file, or nullptr.
RecordedProgram* LatestOf(std::vector<RecordedProgram>& programs, std::string_view file) {
  // Append adds at the end, so the search runs backwards. The pointer lasts only until the vector
  // next changes.
  for (auto it = programs.rbegin(); it != programs.rend(); ++it) {
    if (it->file == file) return &*it;
  }
  return nullptr;
}

void Append(std::vector<RecordedProgram>& programs, RecordedProgram program) {
  programs.push_back(std::move(program));
  if (programs.size() > kMostRecordsPerName) programs.erase(programs.begin());
}

}  // namespace

ProgramIdentities::ProgramIdentities(std::filesystem::path file) : file_(std::move(file)) {
  // With an empty path the records live in memory only, and Save succeeds without writing.
  if (file_.empty()) return;
  if (auto text = common::ReadStoreFile(file_); text && *text) records_ = ParseRecords(**text);
}

common::Status ProgramIdentities::Save() {
  if (file_.empty()) return {};
  if (auto written = common::WriteStoreFile(file_, FormatRecords(records_)); !written) {
    return common::FailWrapped("save program identities", written.error());
  }
  return {};
}

bool ProgramIdentities::RefreshName(std::vector<RecordedProgram>& programs) {
  bool changed = false;
  // Kept in order of first appearance. Append drops at most one record from the front for each
  // file handled, so a later file still has a record when its turn comes.
  std::vector<std::string> files;
  for (const auto& program : programs) {
    if (std::ranges::find(files, program.file) == files.end()) files.push_back(program.file);
  }
  for (const auto& file : files) {
    RecordedProgram* latest = LatestOf(programs, file);
    const auto now = fileChangeTime(file);
    // Gone (moved away, renamed): what it was still counts.
    if (!now || *now == latest->changed) continue;
    changed = true;
    auto read = readProgramFile(file);
    // Same content, or no longer a program with an identity: only the change time moves on, which
    // spares reading the file again next time.
    if (!read || read->identity == latest->identity) {
      latest->changed = *now;
      continue;
    }
    Append(programs, std::move(*read));
  }
  return changed;
}

// The names are the full list of blocked programs: records of a name left out are dropped.
common::Status ProgramIdentities::Record(const std::vector<std::string>& names) {
  std::lock_guard lock(mu_);
  bool changed = false;
  for (auto it = records_.begin(); it != records_.end();) {
    if (std::ranges::find(names, it->first) == names.end()) {
      it = records_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  // A name that is blocked again later gets a fresh search for its files.
  std::erase_if(resolved_, [&](const std::string& name) {
    return std::ranges::find(names, name) == names.end();
  });
  for (const auto& name : names) {
    auto& programs = records_[name];
    // RefreshName stands on the left so that it runs even when changed is already true.
    changed = RefreshName(programs) || changed;
    // Looking through PATH and the menus costs milliseconds a name; once a run is enough.
    if (!resolved_.insert(name).second) {
      if (programs.empty()) records_.erase(name);
      continue;
    }
    for (const auto& file : programFilesNamed(name)) {
      // RefreshName has just dealt with the files already on record.
      if (LatestOf(programs, file.string()) != nullptr) continue;
      if (auto read = readProgramFile(file)) {
        Append(programs, std::move(*read));
        changed = true;
      }
    }
    if (programs.empty()) records_.erase(name);
  }
  return changed ? Save() : common::Status{};
}

// Rereads only files already on record; finding new ones is left to Record.
common::Status ProgramIdentities::Refresh() {
  std::lock_guard lock(mu_);
  bool changed = false;
  for (auto& [name, programs] : records_) changed = RefreshName(programs) || changed;
  return changed ? Save() : common::Status{};
}

// The result is a copy, so a kill pass can use it without holding the lock. Names without records
// are passed over.
BlockedIdentities ProgramIdentities::Of(const std::vector<std::string>& names) const {
  std::lock_guard lock(mu_);
  BlockedIdentities identities;
  for (const auto& name : names) {
    const auto found = records_.find(name);
    if (found == records_.end()) continue;
    for (const auto& program : found->second) {
      identities.programs.emplace(program.identity, name);
      if (!program.loaderIdentity.empty()) identities.loaders.insert(program.loaderIdentity);
    }
  }
  return identities;
}

}  // namespace hushgate::software
