// The common dialogs the programs open: file open and save with a filter
// list in one text ("Text Files (*.txt)|*.txt|All Files (*.*)|*.*"),
// printer choice, colour and font. Each takes a request holding what the
// dialog starts with and gives a result; with cancelError set a cancel
// throws error 32755 (values::RuntimeError), for callers that handle a
// cancel as a fault, else the result says cancelled.
//
// A test answers the dialogs through the hook of hook.h; where no dialog can
// be shown (see message_box.h) every dialog is cancelled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QColor;

namespace vor::ui {

// The dialog flags the suite uses; others are accepted and ignored.
namespace cdl {
inline constexpr long OFNOverwritePrompt = 0x2;    // save: ask before replacing a file
inline constexpr long OFNHideReadOnly = 0x4;
inline constexpr long OFNAllowMultiselect = 0x200; // not offered: one file is chosen
inline constexpr long OFNPathMustExist = 0x800;
inline constexpr long OFNFileMustExist = 0x1000;   // open: only an existing file is accepted
inline constexpr long OFNExplorer = 0x80000;       // the only style there is here
inline constexpr long CFScreenFonts = 0x1;
inline constexpr long CFPrinterFonts = 0x2;
inline constexpr long CFBoth = 0x3;
inline constexpr long CFEffects = 0x100;           // underline and strikeout offered
inline constexpr long CFFixedPitchOnly = 0x4000;
inline constexpr long CFForceFontExist = 0x10000;
inline constexpr long CFScalableOnly = 0x20000;
inline constexpr long CCRGBInit = 0x1;             // colour: start on the request's colour
}  // namespace cdl

// One entry of a filter: the text the list shows and the patterns it
// matches (without regard to case; "*.*" matches every file).
struct FilterEntry {
  std::string description;
  std::vector<std::string> patterns;
  bool operator==(const FilterEntry&) const = default;
};

// A parsed filter. Faults (a description without patterns, an entry with
// only blanks, a pattern that a file name cannot hold) are named in `error`;
// the entries that are sound are kept, so a dialog still opens.
struct ParsedFilter {
  std::vector<FilterEntry> entries;
  std::string error;
};
ParsedFilter parseFilter(std::string_view filter);

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;  // set by showOpen and showSave
  std::string title;        // empty: "Open" or "Save As"
  std::string filter;       // the control's syntax: "Name|*.ext|Name|*.*"
  int filterIndex = 0;      // 1-based entry shown first; 0 (or out of range) the first
  std::string initDir;      // empty: where the previous dialog was left
  std::string fileName;     // preset name; a name with a folder also sets the folder
  std::string defaultExt;   // "txt": added to a name typed without extension
  long flags = 0;
  bool cancelError = false;
};

struct FileDialogResult {
  bool cancelled = true;
  std::string fileName;     // full path; empty when cancelled
  std::string fileTitle;    // the name alone
  int filterIndex = 0;      // 1-based entry in effect when the dialog closed
};

// The object name of a file dialog that is shown (a test that lets the
// real dialog come up finds it by this name).
inline constexpr const char* kFileDialogName = "FileDialog";

FileDialogResult showOpen(FileDialogRequest request);
FileDialogResult showSave(FileDialogRequest request);

// The printer choice names a printer; printing itself is another library's.
// The caller lists the printers (the print library knows them).
struct PrinterDialogRequest {
  std::string title;                  // empty: "Print Setup"
  std::vector<std::string> printers;
  std::string printer;                // preselected; empty or unknown: the first
  long flags = 0;
  bool cancelError = false;
};
struct PrinterDialogResult {
  bool cancelled = true;
  std::string printer;
};
PrinterDialogResult showPrinter(const PrinterDialogRequest& request);

// Colours are the platform's Long: 0x00BBGGRR.
struct ColorDialogRequest {
  std::int32_t color = 0;
  long flags = 0;
  bool cancelError = false;
};
struct ColorDialogResult {
  bool cancelled = true;
  std::int32_t color = 0;  // the request's colour when cancelled
};
ColorDialogResult showColor(const ColorDialogRequest& request);

struct FontDialogRequest {
  std::string fontName;
  float fontSize = 0;  // points; 0: the dialog's choice
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethru = false;
  std::int32_t color = 0;  // kept: the dialog offers no colour
  long flags = 0;
  bool cancelError = false;
};
struct FontDialogResult {
  bool cancelled = true;  // the request's values when cancelled
  std::string fontName;
  float fontSize = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethru = false;
  std::int32_t color = 0;
};
FontDialogResult showFont(const FontDialogRequest& request);

// A platform colour Long and a QColor. The high byte of a Long (the
// platform's system colour numbers) is not interpreted.
std::int32_t toBgr(const QColor& color);
QColor fromBgr(std::int32_t bgr);

}  // namespace vor::ui
