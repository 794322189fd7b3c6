/*
 * Finds the user's configuration folder and replaces the content of files. New content goes to a
 * temporary file beside the target, gets its mode and owner, is synced and then renamed over it.
 * Only a target that cannot be renamed over is rewritten in place. WriteStoreFile first makes the
 * folders and leaves the rest to ReplaceFileContent.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "json-store.hpp"

namespace hushgate::common {

std::filesystem::path UserConfigDir() {
  // Relative values are ignored, as the XDG rules ask.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return xdg;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  return {};
}

std::FILE* OpenForReading(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "rb");
}

namespace {

// mkdir -p with mode 0755 for each folder it creates.
Status MakeFolders(const std::filesystem::path& folder) {
  // A bare file name has no parent, and then there is nothing to make.
  if (folder.empty()) return {};
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(ErrorFromErrno("mkdir " + folder.string(), ENOTDIR));
  }
  // The root is its own parent, so the comparison keeps this from recursing forever.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto made = MakeFolders(folder.parent_path()); !made) return made;
  }
  // EEXIST is accepted: another process may have made the folder since the stat above.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return std::unexpected(ErrorFromErrno("mkdir " + folder.string(), errno));
  }
  return {};
}

Status WriteAll(int fd, std::string_view content, const std::string& name) {
  while (!content.empty()) {
    // write may take only part of the content, so the loop goes on with the rest; a call
    // interrupted by a signal is repeated.
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrorFromErrno("write " + name, errno));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Status WriteStoreFile(const std::filesystem::path& path, std::string_view content) {
  if (auto made = MakeFolders(path.parent_path()); !made) return made;
  return ReplaceFileContent(path, content, 0600);
}

namespace {

// A file bind-mounted over the target cannot be renamed over: its content is replaced in place.
Status OverwriteInPlace(const std::filesystem::path& path, std::string_view content) {
  const std::string name = path.string();
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ErrorFromErrno("open " + name, errno));
  Status written = WriteAll(fd, content, name);
  if (written && ::fsync(fd) != 0) written = std::unexpected(ErrorFromErrno("sync " + name, errno));
  ::close(fd);
  return written;
}

}  // namespace

Status ReplaceFileContent(const std::filesystem::path& link, std::string_view content,
                          int newFileMode) {
  // A link stays a link: the file it leads to is the one replaced.
  std::filesystem::path path = link;
  if (struct stat info{}; ::lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code ec;
    if (auto target = std::filesystem::canonical(link, ec); !ec) path = std::move(target);
  }
  const std::string name = path.string();
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;

  // The temporary file has to be in the target's own folder, since rename does not work across
  // file systems.
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());  // created exclusively, mode 0600
  if (fd < 0) return std::unexpected(ErrorFromErrno("create temporary file for " + name, errno));

  auto fail = [&](Error error) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto written = WriteAll(fd, content, temp); !written) return fail(written.error());
  // mkstemp made the file 0600, so the mode is set here; fchmod ignores the umask, and an existing
  // file keeps its own mode.
  const mode_t mode = exists ? existing.st_mode & 07777 : static_cast<mode_t>(newFileMode);
  if (::fchmod(fd, mode) != 0) return fail(ErrorFromErrno("chmod " + temp, errno));
  // Needed only when the file belongs to another user or group. If it is refused, the replacement
  // fails and the target stays as it was.
  if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
      ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    return fail(ErrorFromErrno("chown " + temp, errno));
  }
  // Synced before the rename, so that after a crash the name does not lead to content that never
  // reached the disk.
  if (::fsync(fd) != 0) return fail(ErrorFromErrno("sync " + temp, errno));
  if (::close(fd) != 0) {
    // errno is saved before unlink can change it. fail is not used here, as it would close the
    // descriptor a second time.
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(ErrorFromErrno("close " + temp, err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    if (err == EBUSY || err == EXDEV) return OverwriteInPlace(path, content);
    return std::unexpected(ErrorFromErrno("rename " + temp + " " + name, err));
  }
  // Make the rename itself durable.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace hushgate::common
