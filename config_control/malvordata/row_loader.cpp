/*
 * Fills an EmulatorData from one database row. LoadRow names each column, its step text and its
 * target, and the small RowLoader methods pair it with a decoder and a no-value result. They all
 * go through field, which reads, decodes and stores, and turns exceptions into reports so that the
 * next field still runs. The node address comes first because it alone needs the API library
 * object, which is released before the other fields are read.
 */
#include "config_control/malvordata/row_loader.h"

#include "config_control/malvordata/options.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"

#include <optional>

namespace vor::kestra {

using values::Variant;

namespace {

// Holds references only, so it must not outlive the recordset and the sink given to LoadRow.
class RowLoader {
 public:
  RowLoader(const db::Recordset& rs, const ErrorSink& err) : rs_(rs), err_(err) {}

  void report(const std::exception& e, std::string_view step) const {
    const Fault f = FaultOf(e);
    // The sink may be empty; failures are then dropped and loading goes on just the same.
    if (err_) err_(LoaderText(f, step), f.number);
  }

  // The field's value, or nothing when it cannot be read (reported).
  std::optional<Variant> read(std::string_view step, std::string_view name) const {
    try {
      return rs_.Fields(name).Value();
    } catch (const std::exception& e) {
      report(e, step);
      return std::nullopt;
    }
  }

  // One field by one rule: no value (or no such field) gives `noValue`; a
  // value that does not convert leaves `target` alone.
  template <class T, class Decode>
  void field(std::string_view step, std::string_view name, T& target, const T& noValue, Decode decode) const {
    const std::optional<Variant> v = read(step, name);
    // A failed read, already reported by read, and a Null both end here, so a missing column
    // overwrites the target with noValue.
    if (!v || v->isNull()) {
      target = noValue;
      return;
    }
    try {
      // The target is assigned only after decode returns, so a throw leaves its old value in
      // place.
      target = decode(*v);
    } catch (const std::exception& e) {
      report(e, step);
    }
  }

  void text(std::string_view step, std::string_view name, std::string& target) const {
    // A Null gives the four letters "NULL", not an empty text, so users of these properties must
    // test for that word.
    field(step, name, target, std::string(kNullText), [](const Variant& v) { return FieldText(v); });
  }
  void wholeNumber(std::string_view step, std::string_view name, std::int32_t& target) const {
    field(step, name, target, kNoWholeNumber, [](const Variant& v) { return DecodeWholeNumber(v); });
  }
  void option(std::string_view step, std::string_view name, const OptionList& list, std::int32_t& target) const {
    // The list supplies two fallbacks: noValue for Null here, and other, inside DecodeOption, for
    // text that is not in the list.
    field(step, name, target, list.noValue, [&list](const Variant& v) { return DecodeOption(list, v); });
  }
  void yes(std::string_view step, std::string_view name, std::string_view yesText, bool& target) const {
    field(step, name, target, false, [yesText](const Variant& v) { return DecodeYes(v, yesText); });
  }
  void color(std::string_view step, std::string_view name, std::int32_t noValue, std::int32_t& target) const {
    field(step, name, target, noValue, [](const Variant& v) { return DecodeColor(v); });
  }
  void flag(std::string_view step, std::string_view name, bool& target) const {
    field(step, name, target, false, [](const Variant& v) { return values::toBool(v); });
  }

 private:
  const db::Recordset& rs_;
  const ErrorSink& err_;
};

constexpr std::string_view kAddressStep = "Checking_m_KestraIPAddress";

}  // namespace

void LoadRow(const db::Recordset& rs, EmulatorData& d, const ApiLibraryFactory& api, const ErrorSink& err) {
  const RowLoader row(rs, err);

  // The API library object lives from before the first field to after the
  // address.
  std::unique_ptr<ApiLibrary> library;
  try {
    // An empty factory and one that returns nothing raise the same error, so the one catch below
    // reports both. Loading continues without the library.
    if (!api) throw values::RuntimeError(values::err::CannotCreateObject);
    library = api();
    if (!library) throw values::RuntimeError(values::err::CannotCreateObject);
  } catch (const std::exception& e) {
    row.report(e, kAddressStep);
  }
  // A Null address gives 0 even when there is no library, because field never calls the lambda for
  // it.
  row.field(kAddressStep, "Kestra_Nem_IP_Address", d.KestraIPAddress, kNoAddress, [&](const Variant& v) {
    const std::optional<AddressGroups> g = AddressGroupsOf(v);
    // Neither case is reported here: a missing library was reported above, and groups that are not
    // numeric just give -1.
    if (!g || !library) return kBadAddress;
    // Caught here so that a failed call stores -1. Left to field's own catch, it would keep the
    // previous address, which is what happens when AddressGroupsOf itself throws.
    try {
      return library->GetKestraIPAddress(g->fourth, g->third, g->second, g->first);
    } catch (const std::exception& e) {
      row.report(e, kAddressStep);
      return kBadAddress;
    }
  });
  library.reset();

  row.text("Checking_Kestra_Nem_ID", "Kestra_Nem_ID", d.Kestra_Nem_ID);
  row.text("Checking_m_DeviceTitle", "Device_Title", d.DeviceTitle);
  row.wholeNumber("Checking_m_PortNo", "Port_Numbers", d.PortNo);
  row.wholeNumber("Checking_m_ScreeBufferSize", "Screen_Buffer_Size", d.ScreeBufferSize);
  row.wholeNumber("Checking_m_PrintBufferSize", "Print_Buffer_Size", d.PrintBufferSize);
  row.text("Checking_m_FilePath", "FileCapture_Path", d.FilePath);
  // Only a real value is padded to 25 characters; a Null stores "NULL" at its plain four.
  row.field("Checking_m_WorkStationID", "Workstation_ID", d.WorkStationID, std::string(kNullText),
            [](const Variant& v) { return FillWorkStationId(FieldText(v)); });
  row.wholeNumber("Checking_m_Lyr2_Channel", "Lyr2_Channel", d.Lyr2_Channel);
  row.field("Checking_m_DeviceType", "Device_Type", d.DeviceType, std::int32_t{kNoDeviceKind},
            [](const Variant& v) { return DecodeDeviceType(v); });
  row.option("Checking_m_FileCapture", "File_Capture", kFileCaptureList, d.FileCapture);
  row.option("Checking_m_FFBehavior", "FormFeed", kFormFeedList, d.FFBehavior);
  row.option("Checking_m_StartScreenSize", "Startup_Screen_Size", kStartScreenList, d.StartScreenSize);
  row.option("Checking_m_QTRScreenSize", "QRT_Size_Quadrant", kQuadrantList, d.QTRScreenSize);
  row.text("Checking_m_EchoPrinterID", "Local_Printer", d.EchoPrinterID);
  row.yes("Checking_m_AutoStart", "Auto_Start", "YES", d.AutoStart);
  row.yes("Checking_m_UserClose", "User_Close", "YES", d.UserClose);
  // The stored word is DISABLED, not YES: a disabled menu bar means HideMenu is true.
  row.yes("Checking_m_HideMenu", "Hide_Menu_Bar", "DISABLED", d.HideMenu);
  row.option("Checking_m_Lyr2KBD_Type", "Lyr2KBD_Type", kKeyboardTypeList, d.Lyr2KBD_Type);
  row.option("Checking_m_EchoPrint", "Echo_Print", kFileCaptureList, d.EchoPrint);
  row.option("Checking_m_Lyr2KBD_Function", "Lyr2KBD_Function", kKeyboardUseList, d.Lyr2KBD_Function);
  row.text("Checking_m_WindowTitle", "ConfiguredWindowTitle", d.WindowTitle);
  row.text("Checking_m_Engineer_KBD_Map_File", "Engineer_KBD_Map_File", d.Engineer_KBD_Map_File);
  // Null takes the colour named here, while an unknown colour name gives -1 from DecodeColor.
  row.color("Checking_m_InputTextColor", "Input_Text_Color", kNoInputColor, d.InputTextColor);
  row.color("Checking_m_OutputTextColor", "Output_Text_Color", kNoOutputColor, d.OutputTextColor);
  // The last step reads four fields under one name.
  constexpr std::string_view last = "Checking_m_BackGroundColor";
  // A report from any of these four fields carries the same step, so the step alone does not tell
  // which one failed.
  row.color(last, "Background_Color", kNoBackgroundColor, d.BackGroundColor);
  row.flag(last, "AlWaysOnTop", d.AlwaysOntop);
  row.flag(last, "Tessly", d.TesslyManaged);
  // No value gives 0 here, not the -9999 that wholeNumber would store.
  row.field(last, "WindowHandle", d.TyperBeepBehavior, std::int32_t{0}, [](const Variant& v) { return values::toLong(v); });
}

}  // namespace vor::kestra
