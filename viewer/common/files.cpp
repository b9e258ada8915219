#include "viewer/common/files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/paths/paths.h"

namespace vor::viewer {

std::optional<std::string> linuxPath(std::string_view text) {
  auto path = paths::toLinux(text);
  if (!path) return std::nullopt;
  return path->string();
}

namespace {

int openPath(std::string_view text, int flags) {
  const auto path = linuxPath(text);
  if (!path) return -1;
  int fd;
  do {
    fd = ::open(path->c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int openForReading(std::string_view text) { return openPath(text, O_RDONLY); }

int createOrEmpty(std::string_view text) { return openPath(text, O_RDWR | O_CREAT | O_TRUNC); }

int openOrCreate(std::string_view text) { return openPath(text, O_RDWR | O_CREAT); }

bool anyEntryMatches(std::string_view text) {
  namespace fs = std::filesystem;
  const std::size_t cut = text.find_last_of("\\/");
  const std::string_view name = cut == std::string_view::npos ? text : text.substr(cut + 1);
  std::error_code ec;
  if (name.find_first_of("*?") == std::string_view::npos) {
    const auto path = linuxPath(text);
    return path && fs::exists(fs::symlink_status(*path, ec));
  }
  std::optional<std::string> folder =
      cut == std::string_view::npos ? std::optional<std::string>(".") : linuxPath(text.substr(0, cut + 1));
  if (!folder) return false;
  const std::string pattern(name);
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (::fnmatch(pattern.c_str(), entry.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0) return true;
  }
  return false;
}

}  // namespace vor::viewer
