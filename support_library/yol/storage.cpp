// Compound files opened as storages: the tree in memory (compound_file.h),
// written back to the file at commit through a new file renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "support_library/yol/compound_file.h"
#include "support_library/yol/include/yol_storage.h"
#include "support_library/yol/text.h"
#include "support_library/yol/whole_file.h"

namespace vor::yol {

namespace {

// Any errno not listed comes back as kReadFault. replaceFile relies on that: it takes kReadFault
// to mean "no specific code" and reports kWriteFault instead.
std::uint32_t errnoResult(int e) {
  switch (e) {
    case ENOENT: return cfb::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return cfb::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return cfb::kAccessDenied;
    case ENOSPC:
    case EDQUOT: return cfb::kMediumFull;
    case ENOMEM: return cfb::kInsufficientMemory;
    default: return cfb::kReadFault;
  }
}

// The access mode is a single value in the low two bits, not two flags, so the bits are compared
// as a whole.
bool writesAllowed(std::uint32_t mode) { return (mode & 3u) == YOL_STGM_WRITE || (mode & 3u) == YOL_STGM_READWRITE; }
bool readsAllowed(std::uint32_t mode) { return (mode & 3u) != YOL_STGM_WRITE; }

// Reads the whole file, refusing one beyond the format's cap.
std::uint32_t readFile(const std::string& path, std::vector<std::uint8_t>& out) {
  // EINVAL and EFBIG need cases of their own here because errnoResult would turn both into a plain
  // read fault.
  switch (const int e = readWholeFile(path, cfb::kMaxFileSize, out)) {
    case 0: return cfb::kOk;
    case EISDIR: return cfb::kAccessDenied;
    case EINVAL: return cfb::kFileAlreadyExists;
    case EFBIG: return cfb::kInsufficientMemory;
    default: return errnoResult(e);
  }
}

// Writes `bytes` as a new file beside `path` and renames it over `path`;
// an existing file's owner and mode carry over.
std::uint32_t replaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Taken before the new file exists, since the rename at the end puts the new file's owner and
  // mode in place of the old ones.
  struct stat old {};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  // Shared by all calls in the process, so two commits running at once try different names; the
  // process id keeps other processes apart.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  // Only a name that is already taken leads to another try. Any other failure of open ends the
  // call at once, and 16 taken names in a row give kWriteFault.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path + ".yol-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(std::random_device{}() % 100000);
    // O_EXCL makes open fail on an existing file instead of writing into it. The file lies in the
    // same folder as `path` because rename works only within one file system.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errnoResult(errno) == cfb::kReadFault ? cfb::kWriteFault : errnoResult(errno);
  }
  if (fd < 0) return cfb::kWriteFault;
  std::uint32_t result = cfb::kOk;
  // A failed change of owner stops the replacement only when the old file belongs to another user.
  // When the owner is already the current user, a group that could not be set is tolerated.
  if (existed) {
    // Owner first: changing it may clear set-id bits that the mode restores.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && old.st_uid != ::geteuid()) result = cfb::kAccessDenied;
    ::fchmod(fd, old.st_mode & 07777);
  }
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from `done`. An interrupted call
  // is repeated, and a call that takes nothing ends the loop with an error.
  while (result == cfb::kOk && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = errno == ENOSPC || errno == EDQUOT ? cfb::kMediumFull : cfb::kWriteFault;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename: the other way round, a crash could leave `path` naming a file whose
  // content had not reached the disk.
  if (result == cfb::kOk && ::fsync(fd) != 0) result = cfb::kWriteFault;
  // The file is closed whatever happened before, but an error from close does not replace an
  // earlier one.
  if (::close(fd) != 0 && result == cfb::kOk) result = cfb::kWriteFault;
  if (result == cfb::kOk && ::rename(temp.c_str(), path.c_str()) != 0) result = cfb::kWriteFault;
  // The rename is the last step that can fail, so on every error `path` still has its old content
  // and only the new file has to go.
  if (result != cfb::kOk) ::unlink(temp.c_str());
  return result;
}

class Storage;

// A position within one entry of a Storage's document. The bytes stay in the document: two streams
// on the same entry see each other's writes at once, but each keeps its own position and access
// mode.
class Stream final : public YolIStream {
 public:
  Stream(Storage* storage, std::size_t entry, std::uint32_t mode);
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override;
  std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t* read) override;
  std::uint32_t Write(const void* buffer, std::uint32_t size, std::uint32_t* written) override;
  std::uint32_t Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) override;
  std::uint32_t GetSize(std::uint64_t* size) override;

 private:
  std::vector<std::uint8_t>& data();
  // Starts at one: that reference belongs to the caller who receives the pointer.
  std::atomic<std::uint32_t> refs_{1};
  Storage* storage_;
  // An index, not a pointer, because CreateStream may move the entries when it appends one.
  // Entries are not removed here, so the index stays valid.
  std::size_t entry_;
  std::uint32_t mode_;
  std::uint64_t position_ = 0;
};

// Holds the whole document in memory. Streams change it directly and set `dirty_` through touch;
// the file itself changes only in Commit, which Release also calls for a changed storage in direct
// mode.
class Storage final : public YolIStorage {
 public:
  Storage(std::string path, std::uint32_t mode) : path_(std::move(path)), mode_(mode) {}
  std::uint32_t AddRef() override { return ++refs_; }
  // The return value is just the count left, so a caller who needs to know whether the file was
  // written calls Commit first.
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) {
      // Direct mode: what was written reaches the file now; transacted
      // mode drops what was not committed.
      if (!(mode_ & YOL_STGM_TRANSACTED) && writesAllowed(mode_) && dirty_) Commit(0);
      delete this;
    }
    return left;
  }
  std::uint32_t OpenStream(const char16_t* name, std::uint32_t mode, YolIStream** stream) override {
    if (!stream) return cfb::kInvalidPointer;
    *stream = nullptr;
    if (!name) return cfb::kInvalidPointer;
    // A stream must be asked for as exclusive and not transacted; its writes go straight into the
    // document and it has no commit of its own.
    if ((mode & 0x70u) != YOL_STGM_SHARE_EXCLUSIVE || (mode & YOL_STGM_TRANSACTED)) return cfb::kInvalidFlag;
    if (writesAllowed(mode) && !writesAllowed(mode_)) return cfb::kAccessDenied;
    // The search starts at entry 0, the one CreateStream adds its children to. An entry of another
    // type counts as not found here, while CreateStream reports it as already existing.
    const long i = doc_.find(0, cText(name));
    if (i < 0 || doc_.entries[static_cast<std::size_t>(i)].type != cfb::kStream) return cfb::kFileNotFound;
    *stream = new Stream(this, static_cast<std::size_t>(i), mode);
    return cfb::kOk;
  }
  // An existing stream is reused only with YOL_STGM_CREATE. It is emptied in place and keeps its
  // index, so streams already open on it stay valid and simply find no data.
  std::uint32_t CreateStream(const char16_t* name, std::uint32_t mode, YolIStream** stream) override {
    if (!stream) return cfb::kInvalidPointer;
    *stream = nullptr;
    if (!name) return cfb::kInvalidPointer;
    if ((mode & 0x70u) != YOL_STGM_SHARE_EXCLUSIVE || (mode & YOL_STGM_TRANSACTED)) return cfb::kInvalidFlag;
    if (!writesAllowed(mode_) || !writesAllowed(mode)) return cfb::kAccessDenied;
    const std::u16string_view n = cText(name);
    if (!cfb::validName(n)) return cfb::kInvalidName;
    long i = doc_.find(0, n);
    if (i >= 0) {
      auto& e = doc_.entries[static_cast<std::size_t>(i)];
      if (!(mode & YOL_STGM_CREATE) || e.type != cfb::kStream) return cfb::kFileAlreadyExists;
      e.data.clear();
    } else {
      cfb::Entry e;
      e.name = std::u16string(n);
      e.type = cfb::kStream;
      // The size before the append is the new entry's index: with 5 entries, the new one becomes
      // number 5.
      i = static_cast<long>(doc_.entries.size());
      doc_.entries.push_back(std::move(e));
      doc_.entries[0].children.push_back(static_cast<std::size_t>(i));
    }
    dirty_ = true;
    *stream = new Stream(this, static_cast<std::size_t>(i), mode);
    return cfb::kOk;
  }
  // Writes the whole document, not just the changed streams. `dirty_` is cleared only on success,
  // so after a failure a later Commit tries again. The argument is ignored.
  std::uint32_t Commit(std::uint32_t) override {
    if (!writesAllowed(mode_)) return cfb::kAccessDenied;
    if (!dirty_) return cfb::kOk;
    const std::uint32_t r = replaceFile(path_, cfb::serialize(doc_));
    if (r == cfb::kOk) dirty_ = false;
    return r;
  }

  cfb::Document& doc() { return doc_; }
  // Must follow every change made through doc(); without it Commit sees nothing to write.
  void touch() { dirty_ = true; }

 private:
  std::atomic<std::uint32_t> refs_{1};
  std::string path_;
  std::uint32_t mode_;
  cfb::Document doc_;
  bool dirty_ = false;
};

Stream::Stream(Storage* storage, std::size_t entry, std::uint32_t mode)
    : storage_(storage), entry_(entry), mode_(mode) {
  // Keeps the storage alive while the stream is, even if the caller releases the storage first.
  storage_->AddRef();
}

std::uint32_t Stream::Release() {
  const std::uint32_t left = --refs_;
  if (left == 0) {
    // Has to come before the delete, which ends the life of `storage_`. It may drop the storage's
    // last reference and so write the file.
    storage_->Release();
    delete this;
  }
  return left;
}

// Looked up anew on each call; the reference must not be kept across a CreateStream, which can
// move the entries.
std::vector<std::uint8_t>& Stream::data() { return storage_->doc().entries[entry_].data; }

// Reaching the end is not an error. With 10 bytes of data and the position at 8, a request for 4
// returns kOk, reports 2 and moves to 10; the next one reports 0.
std::uint32_t Stream::Read(void* buffer, std::uint32_t size, std::uint32_t* read) {
  if (read) *read = 0;
  if (!readsAllowed(mode_)) return cfb::kAccessDenied;
  if (!buffer && size) return cfb::kInvalidPointer;
  const auto& d = data();
  if (position_ >= d.size()) return cfb::kOk;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, d.size() - position_));
  std::memcpy(buffer, d.data() + position_, n);
  position_ += n;
  if (read) *read = static_cast<std::uint32_t>(n);
  return cfb::kOk;
}

// Writing past the end fills the gap with zeros: 4 bytes of data, position 10 and size 2 give 12
// bytes with 4 to 9 zero. Data after the written range stays. A refused write changes neither data
// nor position.
std::uint32_t Stream::Write(const void* buffer, std::uint32_t size, std::uint32_t* written) {
  if (written) *written = 0;
  if (!writesAllowed(mode_)) return cfb::kAccessDenied;
  if (!buffer && size) return cfb::kInvalidPointer;
  if (position_ + size > cfb::kMaxFileSize) return cfb::kMediumFull;
  auto& d = data();
  const std::size_t end = static_cast<std::size_t>(position_) + size;
  if (d.size() < end) d.resize(end, 0);
  if (size) std::memcpy(d.data() + position_, buffer, size);
  position_ = end;
  storage_->touch();
  if (written) *written = size;
  return cfb::kOk;
}

std::uint32_t Stream::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) {
  std::int64_t base = 0;
  switch (origin) {
    case YOL_STREAM_SEEK_SET: base = 0; break;
    case YOL_STREAM_SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
    case YOL_STREAM_SEEK_END: base = static_cast<std::int64_t>(data().size()); break;
    default: return cfb::kInvalidFunction;
  }
  // A target before the start is refused and the position stays: from the end of 10 bytes, -4
  // gives 6 and -11 fails. A target past the end is allowed. The upper limit applies to `move`
  // alone; Write checks the resulting end.
  if ((move < 0 && base + move < 0) || (move > 0 && move > static_cast<std::int64_t>(cfb::kMaxFileSize)))
    return cfb::kInvalidFunction;
  position_ = static_cast<std::uint64_t>(base + move);
  if (position) *position = position_;
  return cfb::kOk;
}

std::uint32_t Stream::GetSize(std::uint64_t* size) {
  if (!size) return cfb::kInvalidPointer;
  *size = data().size();
  return cfb::kOk;
}

}  // namespace

}  // namespace vor::yol

using vor::yol::Storage;
namespace cfb = vor::yol::cfb;

std::uint32_t YolStgOpenStorage(const char16_t* path, std::uint32_t mode, YolIStorage** storage) {
  if (!storage) return cfb::kInvalidPointer;
  *storage = nullptr;
  if (!path) return cfb::kInvalidPointer;
  const std::string p = vor::yol::toUtf8(vor::yol::cText(path));
  if (p.empty()) return cfb::kInvalidName;
  if ((mode & 3u) == 3u) return cfb::kInvalidFlag;
  // Checked here because Commit replaces the file by a rename, which depends on the folder's
  // permissions and not on the file's. ENOENT passes so that readFile can report the missing file
  // as kFileNotFound.
  if (vor::yol::writesAllowed(mode) && ::access(p.c_str(), W_OK) != 0 && errno != ENOENT) return cfb::kAccessDenied;
  std::vector<std::uint8_t> bytes;
  if (std::uint32_t r = vor::yol::readFile(p, bytes); r != cfb::kOk) return r;
  auto* s = new Storage(p, mode);
  if (std::uint32_t r = cfb::parse(bytes, s->doc()); r != cfb::kOk) {
    // Deletes the object; nothing is written back, since `dirty_` is still false.
    s->Release();
    return r;
  }
  *storage = s;
  return cfb::kOk;
}

std::uint32_t YolStgCreateDocfile(const char16_t* path, std::uint32_t mode, YolIStorage** storage) {
  if (!storage) return cfb::kInvalidPointer;
  *storage = nullptr;
  if (!path) return cfb::kInvalidPointer;
  const std::string p = vor::yol::toUtf8(vor::yol::cText(path));
  if (p.empty()) return cfb::kInvalidName;
  if (!vor::yol::writesAllowed(mode)) return cfb::kInvalidFlag;
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0 && !(mode & YOL_STGM_CREATE)) return cfb::kFileAlreadyExists;
  auto* s = new Storage(p, mode);
  // Without this Commit would find nothing changed and write no file. The empty document is on
  // disk before the caller gets the storage, in transacted mode too.
  s->touch();
  if (std::uint32_t r = s->Commit(0); r != cfb::kOk) {
    s->Release();
    // When creating, a missing name can only be the folder, so "file not found" becomes "path not
    // found".
    return r == cfb::kFileNotFound ? cfb::kPathNotFound : r;
  }
  *storage = s;
  return cfb::kOk;
}
