// kestradump: loads a configuration row through the configuration data
// control, as an emulation program does with its command line, and prints
// every property the program would get. For tests and for an operator who
// wants to see what a row decodes to.
//
//   kestradump "<EmulatorID>:<DeviceType>"
//
// Prints "LoadEmulatorData=<result>" and one "<Property>=<value>" line per
// property (texts in double quotes, so blanks show); the control's GetErr
// reports go to standard error. Exit status 0 when the row loaded, 1 when
// it did not, 2 for a wrong call.
#include "config_control/malvordata/kestra_data.h"
#include "platform/values/strings.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

namespace {

using vor::kestra::EmulatorData;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }
std::string flag(bool b) { return b ? "True" : "False"; }
// Colours and the packed address also in hexadecimal, where their bytes show.
std::string packed(std::int32_t v) { return fmt::format("{} (0x{:08X})", v, static_cast<std::uint32_t>(v)); }

void print(const EmulatorData& d, const std::string& version) {
  const std::pair<const char*, std::string> lines[] = {
      {"TyperBeepBehavior", std::to_string(d.TyperBeepBehavior)},
      {"FileCapture", std::to_string(d.FileCapture)},
      {"WorkStationID", quoted(d.WorkStationID)},
      {"DeviceType", std::to_string(d.DeviceType)},
      {"DeviceTitle", quoted(d.DeviceTitle)},
      {"KestraIPAddress", packed(d.KestraIPAddress)},
      {"Kestra_Nem_ID", quoted(d.Kestra_Nem_ID)},
      {"PortNo", std::to_string(d.PortNo)},
      {"Lyr2_Channel", std::to_string(d.Lyr2_Channel)},
      {"AutoStart", flag(d.AutoStart)},
      {"UserClose", flag(d.UserClose)},
      {"HideMenu", flag(d.HideMenu)},
      {"ScreeBufferSize", std::to_string(d.ScreeBufferSize)},
      {"PrintBufferSize", std::to_string(d.PrintBufferSize)},
      {"FFBehavior", std::to_string(d.FFBehavior)},
      {"StartScreenSize", std::to_string(d.StartScreenSize)},
      {"QTRScreenSize", std::to_string(d.QTRScreenSize)},
      {"EchoPrint", std::to_string(d.EchoPrint)},
      {"EchoPrinterID", quoted(d.EchoPrinterID)},
      {"FilePath", quoted(d.FilePath)},
      {"InputTextColor", packed(d.InputTextColor)},
      {"OutputTextColor", packed(d.OutputTextColor)},
      {"BackGroundColor", packed(d.BackGroundColor)},
      {"Lyr2KBD_Type", std::to_string(d.Lyr2KBD_Type)},
      {"Lyr2KBD_Function", std::to_string(d.Lyr2KBD_Function)},
      {"Engineer_KBD_Map_File", quoted(d.Engineer_KBD_Map_File)},
      {"WindowTitle", quoted(d.WindowTitle)},
      {"AlwaysOntop", flag(d.AlwaysOntop)},
      {"TesslyManaged", flag(d.TesslyManaged)},
      {"KestraDataControlVersion", quoted(version)},
  };
  for (const auto& [name, value] : lines) std::printf("%s=%s\n", name, value.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestradump \"<EmulatorID>:<DeviceType>\"\n");
    return 2;
  }
  vor::kestra::KestraData control;
  control.OnGetErr([](const std::string& message, std::int32_t lParam) {
    std::fprintf(stderr, "GetErr %d: %s\n", lParam, vor::values::replaceAll(message, "\r\n", " | ").c_str());
  });
  const std::int32_t id = control.LoadEmulatorData(argv[1]);
  std::printf("LoadEmulatorData=%d\n", id);
  std::printf("Database=%s\n", control.GetUSERidFullDatabasePATH().c_str());
  if (id == -1) return 1;
  print(control.Data(), control.KestraDataControlVersion());
  return 0;
}
