/*
 * Serves single records as text: each request opens the file at a stored path, reads one record
 * and returns its text or a fixed failure string. OpenDisplayFile and EchoPrinterFilePath store
 * those paths, so they come first. Only the display descriptor can outlive a call, after a failed
 * read.
 */
#include "viewer/quorrelkit/lp_support.h"

#include <unistd.h>

#include "viewer/common/files.h"
#include "viewer/common/printer_record.h"

namespace vor::quorrelkit {

namespace {

constexpr char kNull[] = "NULL";

// Resets the caller's descriptor to -1, so a second call does nothing.
void closeFile(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

LPSupport::~LPSupport() { closeFile(m_DisplayFile); }

std::string LPSupport::GetItemData(std::int32_t RecordNum) {
  // A handle left open by an earlier failed read is replaced, not leaked.
  closeFile(m_DisplayFile);
  m_DisplayFile = viewer::openOrCreate(m_DisplayPath);
  if (m_DisplayFile < 0) return "FAILED TO OPEN FILE";
  const auto bytes = viewer::readPrinterRecord(m_DisplayFile, RecordNum);
  if (!bytes) return kNull;
  closeFile(m_DisplayFile);
  return viewer::printerRecordText(*bytes);
}

std::int16_t LPSupport::OpenDisplayFile(const std::string& FilePathFromServer) {
  m_DisplayPath = FilePathFromServer;
  // A handle still open on the previous path would keep GetLPDisplayRecordItem reading the old
  // file.
  closeFile(m_DisplayFile);
  const int fd = viewer::openOrCreate(m_DisplayPath);
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 1 : 0;
}

std::string LPSupport::GetEchoFileRecords(std::int32_t ItemRecord) {
  int fd = viewer::openOrCreate(m_EchoPath);
  if (fd < 0) return "ECHO PRINT FAILED DURING OPEN.\r\n" + m_EchoPath;
  const auto bytes = viewer::readPrinterRecord(fd, ItemRecord);
  closeFile(fd);
  if (!bytes) return "ECHO PRINT FAILED DURING OPEN OR READ\r\n" + m_EchoPath;
  // A partial record counts as the end here, whereas GetItemData turns such bytes into text.
  if (bytes->size() < viewer::kPrinterRecordSize) return "ENDFILE\r\n";
  return viewer::printerRecordText(*bytes);
}

void LPSupport::EchoPrinterFilePath(const std::string& EchoPath) { m_EchoPath = EchoPath; }

std::int16_t LPSupport::CloseDisplayFile() {
  if (m_DisplayFile < 0) return 1;
  const int rc = ::close(m_DisplayFile);
  // Cleared even when close fails, so the destructor never closes the same number again.
  m_DisplayFile = -1;
  return rc == 0 ? 1 : 0;
}

std::string LPSupport::GetLPDisplayRecordItem(std::int32_t RecordNum) {
  const auto bytes = viewer::readPrinterRecord(m_DisplayFile, RecordNum);
  return bytes ? viewer::printerRecordText(*bytes) : kNull;
}

}  // namespace vor::quorrelkit
