// Program identities on Linux: ELF files read through pread, processes through /proc.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "api/common/unique-fd.hpp"
#include "process-name.hpp"
#include "program-identity.hpp"

namespace hushgate::software {
namespace {

std::int64_t ChangeTime(const struct stat& status) {
  return std::int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec;
}

bool ReadAtFd(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

std::string Sha256Hex(int fd) {
  if (sodium_init() < 0) return {};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::string chunk;
  for (std::uint64_t offset = 0;; offset += chunk.size()) {
    if (!ReadAtFd(fd, offset, 1 << 16, chunk)) return {};
    if (chunk.empty()) break;
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                              chunk.size());
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256_final(&state, digest.data());
  std::string hex;
  for (const unsigned char byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

common::UniqueFd OpenForReading(const std::string& path) {
  return common::UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// What is known of one version of a file. A program starts many times and the kill pass meets
// the same executables again and again, so the headers are read once per version: the change
// time moves with every write.
struct FileFacts {
  std::optional<ElfFacts> elf;
  std::uint64_t size = 0;
  std::string sha256;  // hashed only when a recorded identity of this size asks for it
};

class FactsCache {
 public:
  // The facts of the file at the path, opened only when they are not known yet (a kill pass
  // asks for every process: one stat each).
  FileFacts Of(const std::string& path, bool wantHash);

  // The facts of the open file; the hash too when wanted.
  FileFacts Of(int fd, bool wantHash) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return {};
    if (auto known = Known(status, wantHash)) return *known;
    const Key key = KeyOf(status);
    FileFacts facts;
    facts.size = std::get<3>(key);
    facts.elf = readElfFacts([fd](std::uint64_t offset, std::size_t size, std::string& out) {
      return ReadAtFd(fd, offset, size, out);
    });
    if (wantHash && facts.elf && facts.elf->buildId.empty()) facts.sha256 = Sha256Hex(fd);
    std::lock_guard lock(mu_);
    if (facts_.size() >= kMostFiles) facts_.clear();
    facts_[key] = facts;
    return facts;
  }

 private:
  using Key = std::tuple<dev_t, ino_t, std::int64_t, std::uint64_t>;
  static Key KeyOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, ChangeTime(status),
            static_cast<std::uint64_t>(status.st_size)};
  }
  std::optional<FileFacts> Known(const struct stat& status, bool wantHash) {
    std::lock_guard lock(mu_);
    const auto found = facts_.find(KeyOf(status));
    if (found == facts_.end() || (wantHash && found->second.sha256.empty())) return std::nullopt;
    return found->second;
  }
  static constexpr std::size_t kMostFiles = 4096;
  std::mutex mu_;
  std::map<Key, FileFacts> facts_;
};

FileFacts FactsCache::Of(const std::string& path, bool wantHash) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  if (auto known = Known(status, wantHash)) return *known;
  const common::UniqueFd fd = OpenForReading(path);
  return fd.get() < 0 ? FileFacts{} : Of(fd.get(), wantHash);
}

FactsCache& Cache() {
  static FactsCache cache;
  return cache;
}

// "build-id:<hex>" or "sha256:<size>:<hex>"; empty for no ELF program or a hash not taken.
std::string IdentityOf(const FileFacts& facts) {
  if (!facts.elf) return {};
  if (!facts.elf->buildId.empty()) return "build-id:" + facts.elf->buildId;
  if (facts.sha256.empty()) return {};
  return "sha256:" + std::to_string(facts.size) + ":" + facts.sha256;
}

// The identity of the program file, hashed only when one of the blocked identities may be its
// hash.
std::string IdentityFor(const std::string& path, const BlockedIdentities& blocked) {
  FileFacts facts = Cache().Of(path, false);
  if (facts.elf && facts.elf->buildId.empty() && blocked.HashesSize(facts.size)) {
    facts = Cache().Of(path, true);
  }
  return IdentityOf(facts);
}

// The loader this program itself runs on: a start through it is always judged by the program it
// runs, even for blocks whose files were not found.
const std::string& OwnLoaderIdentity() {
  static const std::string identity = [] {
    const auto self = readProgramFile("/proc/self/exe");
    return self ? self->loaderIdentity : std::string();
  }();
  return identity;
}

std::string ProcFile(std::uint32_t process, const char* name) {
  return "/proc/" + std::to_string(process) + "/" + name;
}

// The program a loader was asked to run: the first word of its command line that is no option
// of the loader's own, or empty.
std::string LoaderProgramArgument(std::uint32_t process) {
  const common::UniqueFd cmdline = OpenForReading(ProcFile(process, "cmdline"));
  std::string text;
  if (cmdline.get() < 0 || !ReadAtFd(cmdline.get(), 0, 64 * 1024, text)) return {};
  static constexpr std::string_view kWithValue[] = {
      "--library-path",         "--inhibit-rpath",    "--audit", "--preload", "--argv0",
      "--glibc-hwcaps-prepend", "--glibc-hwcaps-mask"};
  std::vector<std::string_view> words;
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = rest.find('\0');
    words.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (!word.starts_with("--")) return std::string(word);
    if (std::ranges::find(kWithValue, word) != std::end(kWithValue)) ++i;
  }
  return {};
}

}  // namespace

std::optional<RecordedProgram> readProgramFile(const std::filesystem::path& file) {
  const common::UniqueFd fd = OpenForReading(file.string());
  struct stat status {};
  if (fd.get() < 0 || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  const FileFacts facts = Cache().Of(fd.get(), true);
  RecordedProgram program{file.string(), ChangeTime(status), IdentityOf(facts), {}};
  if (program.identity.empty()) return std::nullopt;
  if (!facts.elf->interpreter.empty()) {
    // The loader's own identity; it asks for no loader itself.
    const common::UniqueFd loader = OpenForReading(facts.elf->interpreter);
    if (loader.get() >= 0) program.loaderIdentity = IdentityOf(Cache().Of(loader.get(), true));
  }
  return program;
}

std::optional<std::int64_t> fileChangeTime(const std::filesystem::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return std::nullopt;
  return ChangeTime(status);
}

std::optional<std::string> identifiedProgramOf(std::uint32_t process,
                                               const BlockedPrograms& blocked) {
  const std::string identity = IdentityFor(ProcFile(process, "exe"), blocked.identities);
  if (identity.empty()) return std::nullopt;
  if (blocked.identities.programs.contains(identity)) {
    std::error_code ec;
    std::string name =
        std::filesystem::read_symlink(ProcFile(process, "exe"), ec).filename().string();
    if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
    return name;
  }
  if (identity != OwnLoaderIdentity() && !blocked.identities.loaders.contains(identity)) {
    return std::nullopt;
  }
  // A start through the loader: judged by the program it runs, found from the process's own
  // root and working folder.
  const std::string argument = LoaderProgramArgument(process);
  if (argument.empty()) return std::nullopt;
  std::string name = std::filesystem::path(argument).filename().string();
  if (std::ranges::binary_search(blocked.names, canonicalProcessName(name))) return name;
  const std::string program =
      ProcFile(process, argument.starts_with('/') ? "root" : "cwd") + "/" + argument;
  if (blocked.identities.programs.contains(IdentityFor(program, blocked.identities))) {
    return name;
  }
  return std::nullopt;
}

}  // namespace hushgate::software
