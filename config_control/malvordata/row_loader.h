// The row loader: one ConfigurationData row, as the configurator stored it,
// turned into the control's property values, field by field in a fixed
// order. A field that fails is reported and the loader goes on, so one bad
// value never costs a program the rest of its configuration.
#pragma once

#include "config_control/malvordata/api_library.h"
#include "config_control/malvordata/faults.h"
#include "platform/db/db.h"

#include <cstdint>
#include <string>

namespace vor::kestra {

// The values of one configuration row as the control offers them. Before
// any load every number is 0, every flag false and every text empty.
struct EmulatorData {
  std::int32_t TyperBeepBehavior = 0;
  std::int32_t FileCapture = 0;
  std::string WorkStationID;
  std::int32_t DeviceType = 0;
  std::string DeviceTitle;
  std::int32_t KestraIPAddress = 0;
  std::string Kestra_Nem_ID;
  std::int32_t PortNo = 0;
  std::int32_t Lyr2_Channel = 0;
  bool AutoStart = false;
  bool UserClose = false;
  bool HideMenu = false;
  std::int32_t ScreeBufferSize = 0;
  std::int32_t PrintBufferSize = 0;
  std::int32_t FFBehavior = 0;
  std::int32_t StartScreenSize = 0;
  std::int32_t QTRScreenSize = 0;
  std::int32_t EchoPrint = 0;
  std::string EchoPrinterID;
  std::string FilePath;
  std::int32_t InputTextColor = 0;
  std::int32_t OutputTextColor = 0;
  std::int32_t BackGroundColor = 0;
  std::int32_t Lyr2KBD_Type = 0;
  std::int32_t Lyr2KBD_Function = 0;
  std::string Engineer_KBD_Map_File;
  std::string WindowTitle;
  bool AlwaysOntop = false;
  bool TesslyManaged = false;

  friend bool operator==(const EmulatorData&, const EmulatorData&) = default;
};

// Fills `data` from the current row of `rs` (a ConfigurationData recordset).
// A field that cannot be read (missing from the table) takes its rule's
// no-value result; a value that does not convert leaves the property as it
// was. Each failure goes to `err` as "Fill Data Structure Err=<description>-
// <step>" with the error number. The API library object packs the node
// address; when it cannot be created the address stays -1 (0 for none).
void LoadRow(const db::Recordset& rs, EmulatorData& data, const ApiLibraryFactory& api, const ErrorSink& err);

}  // namespace vor::kestra
