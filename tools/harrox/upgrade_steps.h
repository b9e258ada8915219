// How the upgrade and the file transfer repair treat a failing operation of
// the database engine: one line in the error log, then on with the next
// operation of the same step.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/db/db.h"
#include "tools/harrox/upgrade_apis.h"

namespace vor::harrox {

inline constexpr std::string_view kErrorMark = "***ERROR*** ";

struct StepLog {
  Logs& logs;

  // Runs `op`; a failure writes `marker` & its description & CR LF and gives false.
  bool attempt(const std::function<void()>& op, std::string_view marker = kErrorMark);
  // Opens `table` as a table-type recordset; nothing when it does not open.
  // The failure is written as above, except the error number `silentNumber`.
  std::optional<db::Recordset> open(db::Database& database, std::string_view table,
                                    std::string_view marker = kErrorMark, int silentNumber = 0);
  // Closes an open recordset (a failure is written) and forgets it.
  void close(std::optional<db::Recordset>& rs);
};

}  // namespace vor::harrox
