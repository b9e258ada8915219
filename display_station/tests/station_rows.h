// The stations' rows in an install's configuration database, as the
// station tests look them up and change them before a start, and the lines
// the stations leave in the install's ring log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "executive_services/common/ring_log.h"
#include "platform/db/db.h"
#include "platform/values/convert.h"

namespace vor::stationtest {

// Runs `walk` over the ConfigurationData table of the install's database.
template <typename Walk>
void WithConfigurationRows(const std::string& install, Walk walk) {
  db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
  {
    db::Database database = ws.OpenDatabase(install + "Bin/MalvorDB.mdb");
    db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
    walk(rs);
    rs.Close();
    database.Close();
  }
  ws.Close();
}

// The EmulatorID of the row titled `title`; -1 when there is none.
inline int RowOf(const std::string& install, const std::string& title) {
  int id = -1;
  WithConfigurationRows(install, [&](db::Recordset& rs) {
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
      if (values::toText(rs.Fields("Device_Title").Value()) == title) id = values::toLong(rs.Fields("EmulatorID").Value());
  });
  return id;
}

// The text of one field of row `emulatorId`.
inline std::string RowText(const std::string& install, int emulatorId, const char* field) {
  std::string text;
  WithConfigurationRows(install, [&](db::Recordset& rs) {
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
      if (values::toLong(rs.Fields("EmulatorID").Value()) == emulatorId) text = values::toText(rs.Fields(field).Value());
  });
  return text;
}

// Sets one field of row `emulatorId`.
template <typename T>
void EditRow(const std::string& install, int emulatorId, const char* field, const T& value) {
  WithConfigurationRows(install, [&](db::Recordset& rs) {
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      if (values::toLong(rs.Fields("EmulatorID").Value()) != emulatorId) continue;
      rs.Edit();
      rs.Fields(field) = value;
      rs.Update();
    }
  });
}

// Every record of the install's ring log, oldest first.
inline std::vector<std::string> RingRecords(const std::string& install) {
  std::vector<std::string> out;
  ringlog::forEachRecord(ringlog::ringFilePath(install), [&](std::string_view r) { out.emplace_back(r); });
  return out;
}
// How many of them hold `text`.
inline int RingCount(const std::string& install, const std::string& text) {
  int n = 0;
  for (const auto& r : RingRecords(install)) n += r.find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace vor::stationtest
