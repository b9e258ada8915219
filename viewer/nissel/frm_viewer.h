// frmViewer, the file viewer's window: the Document Selection box, the view,
// the status panels and the menus, and the state of one viewer (the program
// keeps one such window, with its own state, for each object of its class
// C_FTConnection and one for a start by the operator).
//
// Work that takes time never runs on the window's thread: a document's
// listing, a DMPSAVE expansion and a ring log extract run as conversions of
// their own (conversion.h) while the window shows the hourglass and panel 2
// the progress text; the listing's first page is shown as soon as it is
// written. Requests record what to show and arm the one-shot timer Timer1;
// its tick (the deferred load) starts the work.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/windows.h"
#include "viewer/nissel/conversion.h"
#include "viewer/nissel/one_shot_timer.h"
#include "viewer/nissel/print_layout.h"
#include "viewer/nissel/viewer_rules.h"
#include "viewer/nisselkit/nissel.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QFrame;
class QKeyEvent;

namespace vor::nissel {

class TextView;
class FindForm;
class ViewerProcess;

// The settings application name of the viewer's per-user settings.
inline constexpr std::string_view kSettingsApp = "Nissel";
inline constexpr std::string_view kCaption = "File Viewer";

// A private window message for tests: with VOR_NISSEL_SNAPSHOTS naming a
// folder, the window writes what it shows into <folder>/<handle>.txt.
inline constexpr std::uint32_t kSnapshotMessage = windows::WM_USER + 0x7A0;

class frmViewer : public QMainWindow {
 public:
  // Loads the window (hidden) for `process`.
  explicit frmViewer(ViewerProcess& process);
  ~frmViewer() override;

  // The window's state (one set per viewer).
  std::string InstallPath;
  std::int32_t CurrentViewKind = kNothing;
  std::int16_t CurrentViewFormat = 0;
  std::string RequestedLogReadFile, RequestedLogDatFile;
  std::string LocalLogReadFile, LocalLogDatFile;
  std::int32_t SavedEscState = 0;

  // Find (one box and one find state per window).
  std::string LastFindText;
  std::int32_t FindListSize = 0;
  std::vector<std::string> FindListItems;

  // Memory bias.
  std::int32_t BiasMode = 0;
  std::string BiasValue = "-1";
  std::int32_t SavedBiasMode = 0;

  // Printing.
  bool SelectionPresent = false;
  bool PrintConfirmed = false;
  std::int16_t PrintAll = 0;
  std::string SelectedPrinterName;
  std::string SelectedPaperSize;
  bool IsPortrait = false;
  PrintLayout Layout;

  // The file parsing control of the window's own checks (the conversions
  // run controls of their own).
  nisselkit::Nissel Nissel1;

  // Requests of C_FTConnection.
  void ViewSelectedDocument(const std::string& path);
  void ViewSelectedMessageList(const std::string& list);
  void SetFormatASCII();
  void UpdateMessageList(const std::string& list);
  void ViewLogFile(ViewKind kind, const std::string& logFileToRead, const std::string& logFileDat);
  void PlaceViewerWindow();

  // A start by the operator with a document on the command line.
  void OpenFromCommandLine(const std::string& document);

  // The document type check: views `path` by its extension; `then` hears
  // whether it was accepted and shown once the work has ended.
  void CheckDocumentType(const std::string& path, std::function<void(bool)> then = {});
  void ProcessFileToView();
  void ProcessQFILEToView();
  void ShowDocumentInfo(std::int16_t mode);
  std::string UpdateRecentList();
  void ProcessLogFile(const std::string& logFileToRead, const std::string& logFileDat);
  void ProcessDiskServerLogFile(const std::string& logFileToRead, const std::string& logFileDat);
  void ProcessGlobalLogFile();
  void ProcessDSLogFileLocalOpen();
  void ProcessTuvexLogFileLocalOpen();
  bool IsKeyStateUnchanged(std::int32_t virtualKey) const;

  // Events.
  void Timer1_Timer();
  void mnuOpen_Click();
  void mnuOctal_Click();
  void mnuAll_Click();
  void mnuHex_Click() { hexCommand(kHex); }
  void mnuRawHex_Click() { hexCommand(kRawHex); }
  void mnuAbout_Click();
  void cmbAddress_Click();
  void cmbAddress_Enter();
  void cmbAddress_LostFocus();
  void GetErrorDescription(const std::string& text) { setPanel(1, text); }

  // The tools: find, memory bias, editing and printing.
  void mnusearch_Click();
  void showFindForm();
  FindForm* findForm() const;
  void unloadFindForm();
  void mnuMenBias_Click();
  void BiasWholeView();
  void BiasSelection();
  std::uint64_t GetViewTextLength() const;
  // Locate of the bias dialog: selects the block from `startAddress`
  // through `wordCount` more words; false with the message shown.
  bool locateBlock(const std::string& startAddress, const std::string& wordCount);
  // The start address of the next octal listing (-1: the document's own).
  void setInitialLoadAddress(std::int32_t address) { Nissel1.SetMemoryStartAddress(address); nextStartAddress_ = address; }
  bool biasRunning() const { return biasRunning_; }
  void mnucut_Click();
  void mnuCopy_Click();
  void mnuPaste_Click();
  void mnuSelectall_Click();
  void mnuSaveAs_Click();
  void mnuExit_Click();
  void mnuFont_Click();
  void mnuWordPad_Click();
  void mnuUsingNissel_Click();
  void Viewer_SelChange();
  void mnuPrint_Click();
  void SetupPrinter();
  void PrintViewerText();
  // The printer SetupPrinter chose ("" none).
  const std::string& currentPrinter() const { return currentPrinter_; }
  // The clipboard's text in the view's code page, and a new text on it.
  std::string clipboardContents() const;
  void putOnClipboard(const std::string& text);
  QMenu* editMenu() const { return mnuEdit_; }

  // What tests and the snapshot read.
  std::string panel(int number) const;
  void setPanel(int number, std::string_view text);
  TextView* view() const { return Viewer; }
  QComboBox* address() const { return cmbAddress; }
  QAction* action(const char* name) const;
  OneShotTimer& timer() { return Timer1; }
  // A conversion of this window is running.
  bool busy() const { return job_ != nullptr; }
  windows::Handle handle() const { return handle_; }
  std::string snapshot() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Job;
  void buildControls();
  void buildMenus();
  void load();
  void layoutControls();
  void unload();
  // Check marks: exactly `checked` of the four format entries, both DMPSAVE
  // marks cleared.
  void markFormat(QAction* checked);
  void markQfile();
  void bringToFront();
  void armDeferredLoad(int milliseconds);
  void hexCommand(ViewFormat code);
  // The steps of the log views: the Format menu, panels, the text loaded by
  // `loadText` and the caret at its end; an error ends them in panel 1.
  void logView(const std::function<void()>& loadText, const std::string& panelOne, bool hideFormat,
               std::int16_t format);
  void convertedLogView(const std::string& ringFile, const std::string& textFile);
  void showBusy(bool busy);
  // Loads a text file into the view; throws values::RuntimeError.
  void loadFileIntoView(const std::string& path);
  // Starts a conversion, giving up an earlier one of this window; `done`
  // runs at its end. With `stream` the view shows the output from its first
  // page, and goes back to what it showed when the conversion fails.
  void startConversion(ConversionRequest request, std::function<void(const ConversionResult&, SharedFd)> done,
                       bool stream);
  void startQfileConversion(const std::string& path);
  void pollOutput();
  void abandonJob();
  std::string conversionOutputFile() const;
  std::string installFile(std::string_view relative) const;
  bool handleMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  void connectTools();
  bool viewKeyDown(QKeyEvent* event);
  bool octalViewShown() const;
  void printFromView(const std::string& printer, bool selectionOnly);
  void setBiasRunning(bool running);
  // The clipboard's formats summed: text 1, bitmap 2, device-independent
  // bitmap 4, rich text 8.
  static int clipboardFormats();

  ViewerProcess& process_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  QFrame* MenuSP = nullptr;
  QLabel* lblFileHistory = nullptr;
  QComboBox* cmbAddress = nullptr;
  TextView* Viewer = nullptr;
  TextView* RTFPastePrinter = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  std::array<QLabel*, 7> panels_{};
  QMenu* mnuformat = nullptr;
  OneShotTimer Timer1;

  std::unique_ptr<Job> job_;
  ConversionResult lastHeader_;
  QTimer outputPoll_;
  windows::Handle handle_ = 0;
  QPointer<FindForm> findForm_;
  QMenu* mnuEdit_ = nullptr;
  bool biasRunning_ = false;
  std::int32_t nextStartAddress_ = -1;
  std::string currentPrinter_;
};

}  // namespace vor::nissel
