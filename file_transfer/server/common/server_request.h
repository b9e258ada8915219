// The request record of the file transfer server: what a client sets
// through the automation members before it starts a request, and the texts
// the server keeps for the client to fetch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vor::hoxley {

struct ServerRequest {
  std::uint32_t ClientWindow = 0;
  bool NoticesEnabled = false;
  std::int32_t LoadEmulatorID = 0;
  std::int32_t TransferType = 0;
  std::string ZepVolume, ZepFileName, ZepPassword;
  std::string NTPath, NTFile;
  std::string DirectivePath;
  bool DirectivePathGiven = false;
  std::string WorkStationid, NemidDescription;
  std::string FileTypeText;
  bool StripRecordFlag = false;
  bool OverWriteFlag = false;
  bool StripContrlChar = false;
  bool LinkLoadFlag = false;
  bool AppendDateFlag = false;
  bool Save24Bit = true;
  std::int32_t DeviceNumber = 0, StartAddr = 0, Wordlength = 0;
  std::string KestraCatalogName, MediaDBPath;
  bool ManualDirective = false;
  std::string RenameText1, RenameText2;
  std::int32_t ZepFileType = 0;
  std::vector<std::string> ReceiveList;
  std::int32_t ReceiveListNumber = 0;
  std::string CorrectedNTFileName;
  std::string ServerStatusText;
  std::string ErrorStatusText;
};

}  // namespace vor::hoxley
