// The members of Hoxley.Application in dispatch ID order (ID = position,
// 1-38), with their arguments: T a text (by reference, left as it was), I a
// 32-bit integer, B a Boolean, R a Boolean by reference; and the result: T
// text, I integer, B Boolean, or none. The server's member table and its
// clients' argument typing both come from here.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace vor::hoxley {

struct AutomationMember {
  std::string_view name;
  std::string_view args;  // one letter per argument
  char result;            // 0 for none
};

inline constexpr std::array<AutomationMember, 38> kAutomationMembers = {{
    {"SetVisibility", "B", 0},
    {"StartFileTransfer", "TII", 0},
    {"SetTransferType", "TI", 0},
    {"SetVolume", "T", 0},
    {"SetFileName", "T", 0},
    {"SetNTPath", "T", 0},
    {"SetNTFile", "T", 0},
    {"SetDirectivePath", "T", 0},
    {"SetWorkStationid", "T", 0},
    {"CloseServerApp", "", 0},
    {"SetValidateandConnect", "", 0},
    {"SetNemidDescription", "T", 0},
    {"SetFileType", "T", 0},
    {"SetStripRecordFlag", "R", 0},
    {"SetOverWriteFlag", "R", 0},
    {"SetStripContrlChar", "R", 0},
    {"SetPassword", "T", 0},
    {"LoadMultipleReceiveFileList", "T", 0},
    {"SetStartAddr", "II", 0},
    {"SetWordlength", "II", 0},
    {"GetVorCommErrorDescription", "I", 'T'},
    {"SetLinkLoadFlag", "R", 0},
    {"GetServerStatus", "", 'T'},
    {"Set24BitSave", "B", 0},
    {"GetCorrectedWinNTFileName", "", 'T'},
    {"SetAppendDateFlag", "B", 0},
    {"SetDeviceNumber", "II", 0},
    {"AbortServerApp", "", 0},
    {"GetNemid", "", 'T'},
    {"SetKestraCatalogName", "T", 'B'},
    {"GetRunningStatus", "", 'B'},
    {"ResetNemConnection", "", 0},
    {"SetManualDirective", "B", 0},
    {"RenameZepFile", "TT", 0},
    {"SetZepFileType", "I", 0},
    {"SetMediaDBPath", "T", 0},
    {"GetReceiveListNumber", "", 'I'},
    {"GetErrorStatus", "", 'T'},
}};

inline constexpr std::string_view kProgId = "Hoxley.Application";
inline constexpr std::string_view kClassId = "{433CE2DE-BF43-47AB-843A-0ADE9706A7D8}";

// The member of that name (any case), or null.
inline const AutomationMember* findAutomationMember(std::string_view name) {
  for (const auto& m : kAutomationMembers) {
    if (m.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(m.name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return &m;
  }
  return nullptr;
}

}  // namespace vor::hoxley
