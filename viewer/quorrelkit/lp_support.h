// LPSupport: the line printer record reader of Quorrelkit. Gives out single
// lines of the line printer server's display file and echo file by record
// number (see viewer/common/printer_record.h for the record layout). Every
// file it opens is opened for reading and writing and created empty when
// missing, never emptied. Its Booleans are 1 for true, 0 for false.
#pragma once

#include <cstdint>
#include <string>

namespace vor::quorrelkit {

class LPSupport {
 public:
  // Dispatch IDs of ILPSupport, for hosts that call members by number.
  enum DispId : int {
    kGetItemData = 1,
    kOpenDisplayFile = 2,
    kGetEchoFileRecords = 3,
    kEchoPrinterFilePath = 4,
    kCloseDisplayFile = 5,
    kGetLPDisplayRecordItem = 6,
  };

  LPSupport() = default;
  ~LPSupport();
  LPSupport(const LPSupport&) = delete;
  LPSupport& operator=(const LPSupport&) = delete;

  // Record `RecordNum` of the display file, opened and closed within the
  // call: "FAILED TO OPEN FILE" when it cannot be opened; "NULL" when the
  // read fails (a record number of 0 or less), leaving the file open for
  // GetLPDisplayRecordItem until CloseDisplayFile.
  std::string GetItemData(std::int32_t RecordNum);
  // Takes the display file's path and tests that it can be opened
  // (creating it when missing); the file is closed again. 1 or 0.
  std::int16_t OpenDisplayFile(const std::string& FilePathFromServer);
  // Record `ItemRecord` of the echo file: "ENDFILE" CR LF when fewer than
  // 132 bytes of it exist; the failure texts name the echo file's path.
  std::string GetEchoFileRecords(std::int32_t ItemRecord);
  // Takes the echo file's path; nothing is opened.
  void EchoPrinterFilePath(const std::string& EchoPath);
  // Closes the display file if it is open. 1, or 0 when closing fails.
  std::int16_t CloseDisplayFile();
  // Record `RecordNum` of the display file as it stands, without opening
  // it: "NULL" unless a failed GetItemData left it open.
  std::string GetLPDisplayRecordItem(std::int32_t RecordNum);

 private:
  std::string m_DisplayPath;
  std::string m_EchoPath;
  int m_DisplayFile = -1;
};

}  // namespace vor::quorrelkit
