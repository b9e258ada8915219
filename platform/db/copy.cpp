// Whole-database copies (the per-user copy of the shared configuration, the
// catalog template copies) through SQLite's backup, which reads the source
// as one consistent state however other processes write to it.
#include "platform/db/impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vor::db {
namespace {

bool syncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fdatasync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

void CopyDatabase(const std::string& source, const std::string& target) {
  detail::withSource("DAO.DBEngine", [&] {
    auto src = detail::DatabaseImpl::open(source, false, true);
    if (target.empty()) raise(err::InvalidPath, target);
    const std::string folder = detail::parentFolder(target);
    if (!detail::isFolder(folder)) raise(err::InvalidPath, folder);
    if (detail::isFolder(target)) raise(err::InvalidPath, target);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) raise(err::CannotOpenFile, target);

    // The copy is made under a private name and renamed over the target,
    // so that a reader never meets a half-copied file and a failed copy
    // leaves the old target as it was.
    static std::atomic<int> counter{0};
    const std::string tmp = fmt::format("{}.copying.{}.{}", target, ::getpid(), counter++);
    auto discard = [&] {
      ::unlink(tmp.c_str());
      ::unlink((tmp + "-journal").c_str());
    };
    sqlite3* dst = nullptr;
    int rc = sqlite3_open_v2(tmp.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close_v2(dst);
      discard();
      raise(err::CannotOpenFile, target);
    }
    const auto wait = LockWait();
    sqlite3_busy_timeout(dst, static_cast<int>(wait.count()));
    // The private file is thrown away on any failure, so its writes need
    // neither a journal nor a sync each: it is synced once, whole, before
    // it takes the target's name.
    sqlite3_exec(dst, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src->handle(), "main");
    if (!backup) {
      const std::string msg = sqlite3_errmsg(dst);
      const int code = sqlite3_errcode(dst);
      sqlite3_close_v2(dst);
      discard();
      raise(err::EngineError, code, msg);
    }
    // All pages in one step: the source is read under one lock, so the copy
    // is one committed state of it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    do {
      rc = sqlite3_backup_step(backup, -1);
      if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_OK) &&
             std::chrono::steady_clock::now() < deadline);
    const int finish = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE) rc = finish;
    const std::string msg = sqlite3_errmsg(dst);
    sqlite3_close_v2(dst);
    src->close();
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      discard();
      switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: raise(err::OpenedExclusively);
        case SQLITE_FULL: raise(err::DiskFull);
        case SQLITE_IOERR: raise(err::DiskError);
        case SQLITE_CORRUPT: raise(err::CorruptDatabase, source);
        default: raise(err::EngineError, rc, msg);
      }
    }
    if (!syncFile(tmp)) {
      discard();
      raise(err::DiskError);
    }
    // A journal left at the target's name belongs to the file being
    // replaced; kept, it would be played back into the new copy.
    ::unlink((target + "-journal").c_str());
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
      discard();
      raise(err::CannotOpenFile, target);
    }
  });
}

}  // namespace vor::db
