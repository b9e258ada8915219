// Whole-database copies (the per-user copy of the shared configuration, the
// catalog template copies), each one consistent state of the source however
// other processes write to it.
#include "platform/db/impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vor::db {
namespace {

bool syncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fdatasync(fd) == 0;
  ::close(fd);
  return synced;
}

// What the copy steps return when the private target file cannot be made.
constexpr int kTargetNotOpened = -1;

// The one value a pragma gives; rc is SQLITE_OK when it gave one.
std::string pragmaText(sqlite3* db, const char* sql, int& rc) {
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  std::string text;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      if (const auto* t = sqlite3_column_text(st, 0)) text = reinterpret_cast<const char*>(t);
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_ERROR;
    }
  }
  sqlite3_finalize(st);
  return text;
}

std::int64_t pragmaNumber(sqlite3* db, const char* sql, int& rc) {
  const std::string text = pragmaText(db, sql, rc);
  if (rc != SQLITE_OK) return 0;
  const std::int64_t n = std::strtoll(text.c_str(), nullptr, 10);
  if (n < 0) rc = SQLITE_ERROR;
  return n;
}

// The source's pages written into `tmp` as they stand under one read
// transaction, whose shared lock keeps every writer out of the file until
// the last page is read: the same committed state a backup copies, without
// a second database engine on the target. The pages are read through the
// connection's own file handle, because opening and closing the file a
// second time would drop every lock this process holds on it. Returns
// SQLITE_DONE, or the code of what failed.
int copyPages(sqlite3* db, const std::string& tmp) {
  int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  const auto end = [&](int result) {
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return result;
  };
  const std::int64_t pages = pragmaNumber(db, "PRAGMA page_count", rc);
  if (rc != SQLITE_OK) return end(rc);
  const std::int64_t page = pragmaNumber(db, "PRAGMA page_size", rc);
  if (rc != SQLITE_OK) return end(rc);
  if (page <= 0) return end(SQLITE_CORRUPT);
  sqlite3_file* file = nullptr;
  rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file);
  if (rc != SQLITE_OK || !file || !file->pMethods) return end(rc == SQLITE_OK ? SQLITE_ERROR : rc);
  const std::int64_t total = pages * page;

  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return end(kTargetNotOpened);
  const std::int64_t chunk = std::max<std::int64_t>(page, (std::int64_t{1} << 16) / page * page);
  std::vector<char> buffer(static_cast<std::size_t>(std::min(chunk, std::max<std::int64_t>(total, 1))));
  rc = SQLITE_DONE;
  for (std::int64_t at = 0; at < total && rc == SQLITE_DONE;) {
    const int n = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), total - at));
    const int read = file->pMethods->xRead(file, buffer.data(), n, at);
    if (read != SQLITE_OK) {
      rc = read;
      break;
    }
    for (int done = 0; done < n;) {
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        rc = w < 0 && (errno == ENOSPC || errno == EDQUOT) ? SQLITE_FULL : SQLITE_IOERR;
        break;
      }
      done += static_cast<int>(w);
    }
    at += n;
  }
  if (::close(fd) != 0 && rc == SQLITE_DONE) rc = SQLITE_IOERR;
  return end(rc);
}

// The same through SQLite's backup, for a source in write-ahead-log mode,
// whose newest pages may still sit in its log.
int backupPages(sqlite3* src, const std::string& tmp, std::string& msg) {
  sqlite3* dst = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(dst);
    return kTargetNotOpened;
  }
  const auto wait = LockWait();
  sqlite3_busy_timeout(dst, static_cast<int>(wait.count()));
  // The private file is thrown away on any failure, so its writes need
  // neither a journal nor a sync each.
  sqlite3_exec(dst, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
  if (!backup) {
    msg = sqlite3_errmsg(dst);
    rc = sqlite3_errcode(dst);
    sqlite3_close_v2(dst);
    return rc;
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
  if (rc == SQLITE_DONE) rc = finish == SQLITE_OK ? SQLITE_DONE : finish;
  msg = sqlite3_errmsg(dst);
  sqlite3_close_v2(dst);
  return rc;
}

}  // namespace

void CopyDatabase(const std::string& source, const std::string& target, CopyKind kind) {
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
    std::string msg;
    int rc = SQLITE_OK;
    const std::string mode = pragmaText(src->handle(), "PRAGMA journal_mode", rc);
    if (rc == SQLITE_OK) rc = mode == "wal" ? backupPages(src->handle(), tmp, msg) : copyPages(src->handle(), tmp);
    if (msg.empty()) msg = sqlite3_errmsg(src->handle());
    src->close();
    if (rc != SQLITE_DONE) {
      discard();
      if (rc == kTargetNotOpened) raise(err::CannotOpenFile, target);
      switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: raise(err::OpenedExclusively);
        case SQLITE_FULL: raise(err::DiskFull);
        case SQLITE_IOERR: raise(err::DiskError);
        case SQLITE_CORRUPT: raise(err::CorruptDatabase, source);
        default: raise(err::EngineError, rc, msg);
      }
    }
    if (kind == CopyKind::Kept && !syncFile(tmp)) {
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
