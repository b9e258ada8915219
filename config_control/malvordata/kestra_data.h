// KestraData, the configuration data control that every emulation program,
// the console, the key editor and the file transfer server hold: it loads
// the configuration row named by the program's command line
// "<EmulatorID>:<DeviceType>" and offers its values, decoded, as read-only
// properties; and it serves its host with the catalog and media status
// databases, the node address book, the Lyr1 function keys, release texts,
// small text services and reports to the executive.
//
// The control draws nothing. It reports failures through its GetErr event
// (OnGetErr) and its results, and never throws out of a member. Message
// boxes come only from GetInstallationPathFromRegistry, OpenNemDataBase and
// NemData (and the database choice's own); they go through vor::ui, so a
// headless host works.
//
// One thread (the host's) uses a control; GetErr runs on it, inside the
// member call that failed.
#pragma once

#include "config_control/malvordata/api_library.h"
#include "config_control/malvordata/faults.h"
#include "config_control/malvordata/row_loader.h"
#include "platform/db/db.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vor::kestra {

// One object of the executive's class C_OstranConnect; the object goes when
// this is destroyed. Calls throw on failure.
class ExecutiveConnection {
 public:
  virtual ~ExecutiveConnection() = default;
  virtual void LogMessageToExecutive(const std::string& message, std::int32_t number) = 0;
  virtual void SetAutoModecleared() = 0;
};
// Creates a new object (starting the executive when it is not running);
// throws when the class cannot be created.
using ExecutiveFactory = std::function<std::unique_ptr<ExecutiveConnection>()>;

// lParam codes of the GetErr reports of the database services.
inline constexpr std::int32_t kCatalogItemsError = 700;  // clear, save
inline constexpr std::int32_t kCatalogOpenError = 701;
inline constexpr std::int32_t kMediaOpenError = 702;
inline constexpr std::int32_t kFunctionKeyReadError = 702;
inline constexpr std::int32_t kFunctionKeyOpenError = 1300;

// The number the executive files a closing file transfer server under.
inline constexpr std::int32_t kServerClosingNumber = 321;

inline constexpr std::string_view kControlVersion = "3.1.48";

class KestraData {
 public:
  // `executive` makes the executive's objects (Malvordata's busExecutive()
  // for programs; none: the class is not registered). `api` makes the API
  // library's objects (default: LocalApiLibrary).
  explicit KestraData(ExecutiveFactory executive = {}, ApiLibraryFactory api = {});
  ~KestraData();
  KestraData(const KestraData&) = delete;
  KestraData& operator=(const KestraData&) = delete;

  // The GetErr event: (ErrMessage, lParam).
  void OnGetErr(ErrorSink handler);

  // ---- the configuration row ----

  // Loads the row of the emulator ID before the first colon of
  // `CommandLine` (surrounding blanks allowed; the rest is not read) and
  // returns that ID, or -1 when nothing was loaded: no colon or ID 0 (no
  // event), no such row (no event), an ID that is no number or any
  // database failure (GetErr). Properties change only when a row loads.
  std::int32_t LoadEmulatorData(std::string_view CommandLine);

  // The configuration database this user works with: the shared
  // "<install>Bin/MalvorDB.mdb" or "<install>Bin/VorDB_<user>.mdb". Opens
  // nothing; a failure is reported and the path is built as far as it can be.
  std::string GetUSERidFullDatabasePATH();

  std::int32_t TyperBeepBehavior() const { return data_.TyperBeepBehavior; }
  std::int32_t FileCapture() const { return data_.FileCapture; }
  const std::string& WorkStationID() const { return data_.WorkStationID; }
  std::int32_t DeviceType() const { return data_.DeviceType; }
  const std::string& DeviceTitle() const { return data_.DeviceTitle; }
  std::int32_t KestraIPAddress() const { return data_.KestraIPAddress; }
  const std::string& Kestra_Nem_ID() const { return data_.Kestra_Nem_ID; }
  std::int32_t PortNo() const { return data_.PortNo; }
  std::int32_t Lyr2_Channel() const { return data_.Lyr2_Channel; }
  bool AutoStart() const { return data_.AutoStart; }
  bool UserClose() const { return data_.UserClose; }
  bool HideMenu() const { return data_.HideMenu; }
  std::int32_t ScreeBufferSize() const { return data_.ScreeBufferSize; }
  std::int32_t PrintBufferSize() const { return data_.PrintBufferSize; }
  std::int32_t FFBehavior() const { return data_.FFBehavior; }
  std::int32_t StartScreenSize() const { return data_.StartScreenSize; }
  std::int32_t QTRScreenSize() const { return data_.QTRScreenSize; }
  std::int32_t EchoPrint() const { return data_.EchoPrint; }
  const std::string& EchoPrinterID() const { return data_.EchoPrinterID; }
  const std::string& FilePath() const { return data_.FilePath; }
  std::int32_t InputTextColor() const { return data_.InputTextColor; }
  std::int32_t OutputTextColor() const { return data_.OutputTextColor; }
  std::int32_t BackGroundColor() const { return data_.BackGroundColor; }
  std::int32_t Lyr2KBD_Type() const { return data_.Lyr2KBD_Type; }
  std::int32_t Lyr2KBD_Function() const { return data_.Lyr2KBD_Function; }
  const std::string& Engineer_KBD_Map_File() const { return data_.Engineer_KBD_Map_File; }
  const std::string& WindowTitle() const { return data_.WindowTitle; }
  bool AlwaysOntop() const { return data_.AlwaysOntop; }
  bool TesslyManaged() const { return data_.TesslyManaged; }
  std::string KestraDataControlVersion() const { return std::string(kControlVersion); }
  // All of the above at once.
  const EmulatorData& Data() const { return data_; }

  // ---- catalog and media status databases (one slot for both) ----

  void OpenKestraCatalogDataBase(const std::string& KestraDBPath);
  void OpenKestraMediaStatusDataBase(const std::string& MediaDBPath);
  void CloseKestraCatalogDataBase();
  void CloseKestraMediaStatusDataBase();
  // Deletes every row of the catalog database last opened (nothing when
  // none was) and closes the slot.
  void ClearCatalogDataBaseItems();
  void ClearMediaDataBaseItems(const std::string& ZepMediaDBPath);
  // Appends one row cut from a catalog line for `VolumeRequested`; true
  // when the row was stored, false (with GetErr 700) when it was not.
  bool SaveCatalogLineItemToDataBase(const std::string& ItemData, const std::string& VolumeRequested);
  // Appends one media status line with the next line number; true when
  // stored. The number is taken even when the line is not stored.
  bool SaveMediaStatusLineItemToDataBase(const std::string& ItemData);
  void ResetMediaItemCount();

  // ---- node address book (Bin/VorNemidAddrs.mdb below the install folder) ----

  bool OpenNemDataBase();
  // "<address>:<description>;..." in table order, "NULL" for an empty book,
  // "ERROR" on a failure.
  std::string NemData();
  void CloseNemDataBase();
  // The node address database's path as last opened.
  const std::string& NemDataBasePath() const { return nemPath_; }

  // ---- Lyr1 function keys ----

  void OpenLyr1FunctionKeyDataBase(const std::string& Lyr1DB);
  // The text and transmit flag of the key `Index` (the last matching row
  // decides; both left alone when none matches); false on a failure.
  bool GetLyr1FCData(std::int16_t Index, std::string& szString, bool& bTransmit);
  void CloseLyr1FunctionKeyDataBase();

  // ---- registry ----

  // The install folder ("" when the key is missing, "NO PATH" when its
  // value is).
  std::string GetInstallationPathFromRegistry();
  std::string GetLyr1RegistryVersion();
  std::string GetLyr2RegistryVersion();
  std::string GetBrimsoRegistryVersion();
  std::string GetTolvaneRegistryVersion();
  std::string GetFileTransferRegistryVersion();
  std::string GetQuorrelRegistryVersion();
  // The install folder as last read by a load or OpenNemDataBase.
  const std::string& InstallFolder() const { return installFolder_; }

  // ---- text services ----

  // "0x1A" -> "26", "0xFFFFFFFF" -> "-1": the text after its first two
  // characters read as up to eight hexadecimal digits; "0" otherwise.
  static std::string GetLongfromHexValue(std::string_view HexValue);
  // Blanks appended to six characters; longer texts unchanged.
  static std::string FixStringLength(std::string_view StringToFix);
  // Now, as a general date ("3/7/2001 2:05:09 PM").
  std::string GetTimeDateNow();
  // "<name>_<y><m><d>_<h><min>" (no leading zeros) unless the name is
  // empty or already holds this year.
  std::string DateTimeStampFileName(const std::string& m_filename);
  static std::int32_t GetEmulatorProductBuild() { return -1; }

  // ---- the executive ----

  // Logs a line at the executive; always true, failures passed over.
  bool SendMessageToExecutive(const std::string& New_Message, std::int32_t m_Number);
  // Tells the executive that the file transfer server is closing:
  // "FTDirective Server Closing-<now>" with 321, then SetAutoModecleared.
  void ReportFTDirectiveServerIsTerminating();

 private:
  struct Slot;
  void raise(const std::string& message, std::int32_t lParam) const;
  void raiseNumbered(const std::exception& e) const;
  void raiseCoded(const std::exception& e, std::int32_t lParam) const;
  std::string configDatabaseLocation(std::string* install);
  void openCatalogSlot(const std::string& path, std::string_view table, std::int32_t lParam);

  ExecutiveFactory executive_;
  ApiLibraryFactory api_;
  ErrorSink getErr_;

  EmulatorData data_;
  std::string installFolder_;
  std::string catalogPath_;
  std::int32_t mediaLineCount_ = 0;
  std::string nemPath_;
  std::unique_ptr<Slot> catalog_;
  std::unique_ptr<Slot> functionKeys_;
  std::unique_ptr<Slot> nodes_;
};

}  // namespace vor::kestra
