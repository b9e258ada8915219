/*
 * Formats the console's line stamp, sorts the start-up text into a start kind and holds the
 * command help list. The three functions neither call each other nor share changing state. The
 * stamp's layout matters beyond display: given it as its stamp, LineStamper compares the first ten
 * characters of a line with it to tell whether the line is already stamped. Classifying has no
 * failure result, since unknown text leaves the defaults of CommandLine.
 */
#include "system_emulator/drovik/console_texts.h"

#include <ctime>

#include <fmt/format.h>

namespace vor::drovik {

std::string TimeStampText(clock::WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  // localtime_r fills the caller's own tm rather than a shared one, so threads can format stamps
  // at the same time.
  localtime_r(&t, &tm);
  // tm_mon counts from 0 and tm_year from 1900, so 2 and 101 print as 03 and 2001. The hour stays
  // on the 24-hour clock: 14 prints with PM, 0 as 00 with AM. Zero padding keeps the columns
  // fixed, so the first ten characters reach the third digit of the year, as in " 03/07/200".
  return fmt::format(" {:02}/{:02}/{:04}  {:02}:{:02}:{:02}:{} ", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
}

CommandLine ClassifyCommandLine(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string upper(text);
  // Only a to z change, whatever the locale; other bytes stay as they are.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  CommandLine line;
  if (upper == kNewSession) {
    line.kind = StartKind::NewSession;
  } else if (upper == kNewConnection) {
    line.kind = StartKind::NewConnection;
  } else if (upper.size() == 4 && upper.compare(0, 3, "COM") == 0 && upper[3] >= '1' && upper[3] <= '8') {
    // The length test runs before upper[3] is read, so shorter text is never indexed past its end;
    // COM10 fails on length, COM0 and COM9 on the digit range.
    line.kind = StartKind::Port;
    line.port = upper;
  }
  return line;
}

// Built on the first call and shared by later ones, so callers get a reference, not a copy. The
// numbers have gaps, so a position is not a command number: the entry after 004 is 027.
const std::vector<std::string>& NemCommandHelp() {
  static const std::vector<std::string> help = {
      "001:-send NemC data",
      "002:-set GlbDebug1 global debug flag 1",
      "003:-set GlbDebug1 global debug flag 2",
      "004:-selection for DSC info Primary/Secondary IP",
      "027:-reset the system counters except KVA",
      "028:-reset the KVA poll timers and oKVA_Dbgxx buffers",
      "029:-reset KVA performance counters",
      "030:-Print all - 31,32,33,97,99,98,252,253,254",
      "031:-Print performance data",
      "032:-Print the oKVA global data structure",
      "033:-Print disk server data",
      "034:-Print Msg Queue data",
      "035:-Print oKVA MG Message Queue usage for oKVA",
      "036:-Print oKVA Message queue usage",
      "040:-Print global data structure for the associated emulated device",
      "041:-Print device status info for line printer, Lyr1 and oKVA devices",
      "042:-Print a system task global data structure",
      "050:-Print oKVA trace data and activity counters",
      "051:-Print the emulated device detail trace and Zep trace buffer info",
      "052:-Print TCP registers information",
      "053:-Print data for single emulator(uses CmdData1 data for dev number)",
      "054:-Print Zep dump part of the trace table",
      "055:-Print conFigured valid IP address ranges",
      "056:-PrintTmpTraceData(cmdData);",
      "100:-all - 31,32,33,34,35,36",
      "101:-performance data",
      "102:-oKVA global data structure",
      "103:-Disk Server data",
      "104:-Print Message Queue data - 1 per task",
      "105:-Print oKVA MG Message Queue usage for 2 sec. period",
      "106:-Print oKVA emul. Message Queue usage for 2 sec. period",
      "110:-Output device status info for Lyr2 devices",
      "111:-Output device status info for line printer, Lyr1 and oKVA devices",
      "112:-Output return Sysdev buffers for the specified devices  -   3->9",
      "120:-Output oKVA trace data and activity counters",
      "121:-Output Emulated device trace data and Zep trace buffer",
      "122:-Output TCP registers information",
      "123:-Output data for single emulator(uses CmsData1 data for dev number",
      "124:-Output only Zep trace table",
      "125:-Output Drovik only configured valid IP address ranges",
      "147:-PrintTmpTraceData(cmdData)",
      "148:-Print buffer description data(PrintDetailedBDData())",
      "149:-Print seperator",
      "150:-return the oKVA global data structure",
      "151:-return oKVA DbgIa buffer",
      "152:-return oKVA DbgIb buffer",
      "153:-return oKVA DbgOa buffer",
      "154:-return oKVA DbgOb buffer",
      "155:-return device connected and IP address buffers",
      "201:-Force trap to Nem_Fatal(0x1234)",
      "202:-Force trap to Nem_Fatal(0x2234)",
      "203:-Force trap to NemFailure(0x123, 98)",
      "204:-Force File Transfer send time error",
      "205:-Force oKVA send timer error",
      "206:-Force Disk Server send time error",
      "207:-Force Nem Re-boot",
      "244:-Telnet Session",
      "245:-PING Nem or any IPAddr",
  };
  return help;
}

}  // namespace vor::drovik
