/* Yol: structured storage (compound files) and their summary information.
 *
 * A compound file holds storages and streams in one file (version 3,
 * 512-byte sectors). The library reads the whole file when it is opened and
 * works on it in memory; a storage opened or created in transacted mode
 * (YOL_STGM_TRANSACTED) reaches the file at Commit, which writes a new file
 * beside it and renames it over the old one, keeping the old file's owner
 * and mode and every stream and storage it held, byte for byte. A storage
 * opened in direct mode for writing commits when its last holder releases
 * it. Results are the platform's numbers: 0 success, YOL_STG_E_... failures.
 *
 * Interfaces count their holders (AddRef, Release); a stream holds its
 * storage. One thread at a time per storage.
 *
 * YolCSumInf reads and writes the summary information stream
 * ("\005SummaryInformation") of such a file. It writes the originating
 * system word YOL_SUMINF_OS_VERSION, and the code page 1252 (Windows-1252),
 * in which every text is stored. Property values and the class id belong to
 * the object (and are copied with it); copies share the open storage and
 * stream, released by the last of them. "Now" is the machine's local time
 * as a file time. */
#ifndef YOL_STORAGE_H
#define YOL_STORAGE_H

#include "yol_base.h"

#ifdef __cplusplus

#include <cstdint>
#include <memory>
#include <string>

#define YOL_STGM_READ 0x00000000u
#define YOL_STGM_WRITE 0x00000001u
#define YOL_STGM_READWRITE 0x00000002u
#define YOL_STGM_SHARE_DENY_NONE 0x00000040u
#define YOL_STGM_SHARE_DENY_READ 0x00000030u
#define YOL_STGM_SHARE_DENY_WRITE 0x00000020u
#define YOL_STGM_SHARE_EXCLUSIVE 0x00000010u
#define YOL_STGM_CREATE 0x00001000u
#define YOL_STGM_TRANSACTED 0x00010000u

#define YOL_STG_S_OK 0x00000000u
#define YOL_STG_E_INVALIDFUNCTION 0x80030001u
#define YOL_STG_E_FILENOTFOUND 0x80030002u
#define YOL_STG_E_PATHNOTFOUND 0x80030003u
#define YOL_STG_E_ACCESSDENIED 0x80030005u
#define YOL_STG_E_INSUFFICIENTMEMORY 0x80030008u
#define YOL_STG_E_INVALIDPOINTER 0x80030009u
#define YOL_STG_E_WRITEFAULT 0x8003001Du
#define YOL_STG_E_READFAULT 0x8003001Eu
#define YOL_STG_E_FILEALREADYEXISTS 0x80030050u
#define YOL_STG_E_MEDIUMFULL 0x80030070u
#define YOL_STG_E_INVALIDHEADER 0x800300FBu
#define YOL_STG_E_INVALIDNAME 0x800300FCu
#define YOL_STG_E_INVALIDFLAG 0x800300FFu
#define YOL_STG_E_REVERTED 0x80030102u
#define YOL_STG_E_DOCFILECORRUPT 0x80030109u

#define YOL_STREAM_SEEK_SET 0u
#define YOL_STREAM_SEEK_CUR 1u
#define YOL_STREAM_SEEK_END 2u

/* The originating system word of the summary information the library
 * writes: 2 (the platform family) over the version 10.0. */
#define YOL_SUMINF_OS_VERSION 0x0002000Au

/* 100-nanosecond intervals since 1601-01-01. */
struct YolFileTime {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

class YOL_API YolIStream {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  // Reads up to `size` bytes from the position; *read (may be null) gets
  // how many. Reading at or past the end is success with 0 bytes.
  virtual std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t* read) = 0;
  // Writes at the position, growing the stream as needed.
  virtual std::uint32_t Write(const void* buffer, std::uint32_t size, std::uint32_t* written) = 0;
  virtual std::uint32_t Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) = 0;
  virtual std::uint32_t GetSize(std::uint64_t* size) = 0;

 protected:
  virtual ~YolIStream() = default;
};

class YOL_API YolIStorage {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  // A stream of the storage's top level; `mode` must share exclusively.
  // Opening for writing needs a storage opened for writing.
  virtual std::uint32_t OpenStream(const char16_t* name, std::uint32_t mode, YolIStream** stream) = 0;
  // A new, empty stream; an existing one is replaced only with
  // YOL_STGM_CREATE, else YOL_STG_E_FILEALREADYEXISTS.
  virtual std::uint32_t CreateStream(const char16_t* name, std::uint32_t mode, YolIStream** stream) = 0;
  // Writes the file (transacted and direct modes alike).
  virtual std::uint32_t Commit(std::uint32_t flags) = 0;

 protected:
  virtual ~YolIStorage() = default;
};

/* Opens an existing compound file. A file that is not one:
 * YOL_STG_E_FILEALREADYEXISTS; a broken one: YOL_STG_E_INVALIDHEADER or
 * YOL_STG_E_DOCFILECORRUPT. */
YOL_API std::uint32_t YolStgOpenStorage(const char16_t* path, std::uint32_t mode, YolIStorage** storage);
/* Creates a compound file (written at once, empty); an existing file is
 * replaced only with YOL_STGM_CREATE, else YOL_STG_E_FILEALREADYEXISTS. */
YOL_API std::uint32_t YolStgCreateDocfile(const char16_t* path, std::uint32_t mode, YolIStorage** storage);

namespace vor::yol {
template <typename Interface>
class InterfaceRef;
}  // namespace vor::yol

/* Property ids of the summary information. */
#define YOL_PID_CODEPAGE 1u
#define YOL_PID_TITLE 2u
#define YOL_PID_SUBJECT 3u
#define YOL_PID_AUTHOR 4u
#define YOL_PID_KEYWORDS 5u
#define YOL_PID_COMMENTS 6u
#define YOL_PID_TEMPLATE 7u
#define YOL_PID_LASTAUTHOR 8u
#define YOL_PID_REVNUMBER 9u
#define YOL_PID_EDITTIME 10u
#define YOL_PID_LASTPRINTED 11u
#define YOL_PID_CREATE_DTM 12u
#define YOL_PID_LASTSAVE_DTM 13u
#define YOL_PID_PAGECOUNT 14u
#define YOL_PID_WORDCOUNT 15u
#define YOL_PID_CHARCOUNT 16u
#define YOL_PID_THUMBNAIL 17u
#define YOL_PID_APPNAME 18u
#define YOL_PID_SECURITY 19u

/* Gets and sets give FALSE, doing nothing, while the object is not
 * initialised or the id is not one of the operation's. */
class YOL_API YolCSumInf {
 public:
  YolCSumInf(const YolCSumInf& other);
  YolCSumInf& operator=(const YolCSumInf& other);
  YolCSumInf();
  ~YolCSumInf();

  // Empties the texts, zeroes the numbers and times, sets "created" to now.
  YOL_BOOL Clear();
  // Lets go of stream and storage (committing a storage the object opened).
  YOL_BOOL Close();
  YOL_BOOL GetCharacters(std::uint32_t* value);
  YOL_BOOL GetPages(std::uint32_t* value);
  YOL_BOOL GetWords(std::uint32_t* value);
  YOL_BOOL GetSecurity(std::uint32_t* value);
  YOL_BOOL SetCharacters(std::uint32_t value);
  YOL_BOOL SetPages(std::uint32_t value);
  YOL_BOOL SetWords(std::uint32_t value);
  YOL_BOOL SetSecurity(std::uint32_t value);
  // Ids 10 to 13.
  YOL_BOOL GetFileTime(YolFileTime* time, std::uint32_t id);
  YOL_BOOL SetFileTime(std::uint32_t id);  // to now
  YOL_BOOL SetFileTime(const YolFileTime* time, std::uint32_t id);
  // Texts of ids 2 to 9 and 18; id 10 in whole minutes; 11 to 13 as
  // "MM/DD/YYYY hh:mm:ss"; 14, 15, 16 and 19 in decimal. TRUE when the
  // text is not empty.
  YOL_BOOL GetString(std::u16string& text, std::uint32_t id);
  YOL_BOOL SetString(const std::u16string& text, std::uint32_t id);
  YOL_BOOL GetThumbnail();
  YOL_BOOL SetThumbnail();
  // Opens the file read-write, transacted (creating it with `create` when
  // it is not there), then as the storage form.
  YOL_BOOL Initialize(const std::u16string& fileName, YOL_BOOL create);
  // Opens the summary information stream of `storage` (creating it with
  // `create`) and reads its set; a damaged set is read as far as it holds.
  YOL_BOOL Initialize(YolIStorage* storage, YOL_BOOL create);
  // Writes the whole set; the stream is never shortened.
  YOL_BOOL Write();
  // The result of the last storage or stream call.
  std::uint32_t LastResult() const { return lastResult_; }

 private:
  void Free();
  YOL_BOOL WriteProp(std::uint32_t id, std::uint16_t value);
  YOL_BOOL WriteProp(std::uint32_t id, std::uint32_t value);
  YOL_BOOL WriteProp(std::uint32_t id, const YolFileTime& value);
  YOL_BOOL WriteProp(std::uint32_t id, const std::u16string& value);
  YOL_BOOL WritePropId(std::uint32_t id);
  YOL_BOOL WritePropPad();
  void ReadSet();
  std::uint32_t WriteBytes(const void* data, std::uint32_t size);
  std::uint32_t SeekTo(std::uint64_t position);

  std::shared_ptr<vor::yol::InterfaceRef<YolIStorage>> storage_;  // when the object opened the file
  std::shared_ptr<vor::yol::InterfaceRef<YolIStream>> stream_;
  std::uint32_t sectionOffset_ = 0;
  std::uint32_t nextIdSlot_ = 0;
  std::uint32_t nextValueOffset_ = 0;
  std::uint64_t seekPosition_ = 0;
  std::uint32_t bytesRead_ = 0;
  std::uint32_t lastResult_ = 0;
  std::u16string texts_[9];      // ids 2 to 9, then 18
  std::uint64_t times_[4] = {};  // ids 10 to 13
  std::uint32_t numbers_[4] = {};  // ids 14, 15, 16, 19
  std::uint8_t classId_[16] = {};
};

#endif
#endif
