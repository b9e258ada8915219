/*
 * Works out the state of configured emulations and turns their rows into list entries, images and
 * message texts. An emulation counts as running when a window caption matches its title; failing
 * that, a windowless process with its id in the arguments counts as not answering. BuildListRows
 * walks the recordset and asks the caller's RowSources functions for running state, connection and
 * schedule, so one bad field or call does not lose the list. Two tables keyed by the exact device
 * type drive the rest: kPrograms for programs and messages, kKinds for images and labels.
 */
#include "executive/ostran/emulation_list.h"

#include <fmt/format.h>

#include <exception>

#include "executive/ostran/ostran_api.h"
#include "platform/launch/toolkit_arguments.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"

namespace vor::ostran {

namespace {

// Compares ASCII directly, because std::isdigit is undefined for the negative char values that
// UTF-8 bytes can have.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `caption` is the window of an emulation titled `title` on the
// node `node`. The suite's programs put their node's identity in front of
// the title (the typers with a blank between), and the file transfer client
// puts its node's name right after it; nothing else goes with a title. So
// the title counts where it ends the caption, or where the row's node name
// follows it. A title that ends in a number (every configured title ends in
// its node's address) may also be followed by a node name spelled otherwise
// than the row has it, as long as that name cannot go on with the number: a
// digit would make another number of it ("IO Typer 10" where "IO Typer 1"
// is looked for), a blank and a word another title ("Typer 1 B"). Any other
// title followed by more is another emulation's ("NEM1-Typer B" where
// "NEM1-Typer" is looked for).
bool holdsTitle(std::string_view caption, std::string_view title, std::string_view node) {
  // Later occurrences are tried too: for "Typer 1" in "Typer 10 Typer 1" the first hit is followed
  // by a digit and fails, while the second ends the caption and matches. The title must not be
  // empty, which the caller ensures.
  for (std::size_t at = caption.find(title); at != std::string_view::npos; at = caption.find(title, at + 1)) {
    const std::string_view rest = caption.substr(at + title.size());
    if (rest.empty()) return true;
    if (!node.empty() && rest.starts_with(node)) return true;
    if (isDigit(title.back()) && !isDigit(rest.front()) && rest.front() != ' ') return true;
  }
  return false;
}

}  // namespace

// The exact pass covers every window before the looser one starts. With "NEM1-Typer 1" listed
// ahead of "Typer 1", a search for "Typer 1" still returns the second. Among equal matches the
// first in the list wins, and 0 means none.
windows::Handle GetEmulatorHWNDID(std::string_view title, std::string_view node,
                                  const std::vector<windows::WindowInfo>& windows) {
  if (title.empty() || title == kNullTitle) return 0;
  for (const windows::WindowInfo& w : windows)
    if (w.caption == title) return w.handle;
  for (const windows::WindowInfo& w : windows)
    if (holdsTitle(w.caption, title, node)) return w.handle;
  return 0;
}

windows::Handle GetEmulatorHWNDID(std::string_view title, const std::vector<windows::WindowInfo>& windows) {
  // With an empty node the node-name rule never applies; the end-of-caption and number rules still
  // do.
  return GetEmulatorHWNDID(title, {}, windows);
}

// ---- Programs -------------------------------------------------------------------------

std::optional<std::int32_t> EmulatorIdOfArguments(const std::vector<std::string>& arguments,
                                                  std::string_view toolkitPlatform) {
  // Reverses EmulationArgument: "12:Lyr-2" gives 12. Only the text before the first colon is read,
  // so colons further on do no harm.
  const std::string line = launch::commandLineText(arguments, toolkitPlatform);
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::int32_t id = 0;
  try {
    id = values::toLong(values::Variant{line.substr(0, colon)});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // BuildListRows uses id 0 for a row without an id. Rejecting 0 here keeps such a row from being
  // matched to a process by its number.
  if (id == 0) return std::nullopt;
  return id;
}

// The window is looked for first, so an emulation with a matching window is Running whatever its
// process arguments say. A type that is not in kPrograms can only be Running or NotRunning.
EmulationState EmulationStateOf(const windows::Search& search, const EmulationRow& row) {
  if (GetEmulatorHWNDID(row.title, row.node, search.windows) != 0) return EmulationState::Running;
  const EmulatorProgram* program = ProgramForType(row.type);
  if (program == nullptr) return EmulationState::NotRunning;
  for (const windows::SilentProcess& p : search.silent) {
    // The id is compared only within the row's own program, so a process of another program never
    // matches, even with the same number.
    if (p.program != program->program) continue;
    // A process whose arguments cannot be read may be this row's: taken for
    // it, it is never started a second time beside itself.
    if (!p.arguments || EmulatorIdOfArguments(*p.arguments, p.toolkitPlatform) == row.id)
      return EmulationState::NotAnswering;
  }
  return EmulationState::NotRunning;
}

// Makes a fresh search on each call, and counts an emulation that does not answer as still there.
bool EmulationNotGone(const EmulationRow& row) {
  return EmulationStateOf(windows::searchWindows(), row) != EmulationState::NotRunning;
}

EmulationNotAnswering::EmulationNotAnswering(std::string_view deviceType)
    : std::runtime_error(NotAnsweringText(deviceType)) {}

namespace {

enum class Text { None, ConnectingTitle, ConnectingId, StartedTitle, StartedId };

// The last three members choose the sentence shown before the start, the one logged after it and
// the one for the panel. Text::None makes that sentence empty.
struct ProgramTexts {
  EmulatorProgram program;
  std::string_view connectingName;  // "Lyr-2" in "Connecting and Validating Lyr-2--"
  Text before, logged, panel;
};

// ProgramForType hands out pointers into this table, and textsOf finds an entry again by its
// address. The EmulatorProgram members therefore work only on those very objects: for a copy
// textsOf returns null, which they do not test.
const ProgramTexts kPrograms[] = {
    {{"Lyr1EX", "Lyr1EX", "This Lyr1EX Emulator Already Running", false}, "Lyr1EX", Text::ConnectingTitle,
     Text::StartedTitle, Text::None},
    {{"FILE TRANSFER", "Pemblow", "This File Transfer Already Running", true}, "", Text::None, Text::StartedTitle,
     Text::StartedTitle},
    {{"Lyr-2", "Lyr2", "This Lyr2 Emulator Already Running", false}, "Lyr-2", Text::ConnectingTitle,
     Text::StartedTitle, Text::StartedTitle},
    {{"Lyr-1", "Lyr1", "This Lyr1 Emulator Already Running", false}, "Lyr-1", Text::ConnectingTitle,
     Text::StartedTitle, Text::None},
    {{"RO TYPER", "Tolvane", "This RO TYPER Emulator Already Running", false}, "RO-TYPER", Text::ConnectingTitle,
     Text::StartedTitle, Text::None},
    {{"I/O TYPER", "Brimso", "This IO TYPER Emulator Already Running", false}, "", Text::ConnectingId,
     Text::StartedId, Text::None},
    {{"SIO TYPER", "Pelkin", "This SIO TYPER Emulator Already Running", false}, "", Text::None, Text::None,
     Text::None},
    {{"LINE PRINTER", "Quorrel", "This LINE PRINTER Emulator Already Running", false}, "LINE PRINTER",
     Text::ConnectingTitle, Text::StartedId, Text::None},
};

const ProgramTexts* textsOf(const EmulatorProgram* p) {
  for (const ProgramTexts& t : kPrograms)
    if (&t.program == p) return &t;
  return nullptr;
}

// For "Lyr-2" with the title "Typer 1", ConnectingTitle gives "Connecting and Validating
// Lyr-2--Typer 1". ConnectingId has its name built in, which is why its table entry can leave
// connectingName empty.
std::string render(const EmulatorProgram* p, Text which, const std::string& title, std::int32_t id) {
  const ProgramTexts* t = textsOf(p);
  switch (which) {
    case Text::None: return {};
    case Text::ConnectingTitle: return fmt::format("Connecting and Validating {}--{}", t->connectingName, title);
    case Text::ConnectingId: return fmt::format("Connecting and Validating IO-TYPER Emulator ID={}.....", id);
    case Text::StartedTitle: return "Started Emulator--" + title;
    case Text::StartedId: return fmt::format("Started Emulator ID={}", id);
  }
  return {};
}

}  // namespace

std::string EmulatorProgram::beforeStart(const std::string& title, std::int32_t id) const {
  return render(this, textsOf(this)->before, title, id);
}
std::string EmulatorProgram::loggedAfterStart(const std::string& title, std::int32_t id) const {
  return render(this, textsOf(this)->logged, title, id);
}
std::string EmulatorProgram::panelAfterStart(const std::string& title, std::int32_t id) const {
  return render(this, textsOf(this)->panel, title, id);
}

// The match is exact, case included. The pointer is null for an unknown type and otherwise stays
// valid for the whole run.
const EmulatorProgram* ProgramForType(std::string_view deviceType) {
  for (const ProgramTexts& t : kPrograms)
    if (t.program.type == deviceType) return &t.program;
  return nullptr;
}

// The id must stay in front of the colon, because EmulatorIdOfArguments recognises a running
// process by it.
std::string EmulationArgument(std::int32_t id, std::string_view deviceType) {
  return fmt::format("{}:{}", id, deviceType);
}

std::string SelectedDeviceText(std::string_view deviceTitle, std::string_view deviceType, bool running) {
  // A file transfer gets no status text, whatever `running` says.
  const std::string_view state =
      deviceType == "FILE TRANSFER" ? "" : running ? "STATUS RUNNING" : "STATUS NOT RUNNING";
  return fmt::format("Selected Device= {}-        {}", deviceTitle, state);
}

std::string StoppedText(std::int32_t id) { return fmt::format("Stopped Emulator ID={}", id); }
std::string StopRefusedText(std::int32_t id) {
  return fmt::format("Emulator ID={} refused to stop: its window is still open", id);
}
std::string NotRunningText(std::string_view deviceType) { return fmt::format("{}-Emulator Not Running.", deviceType); }
std::string NotAnsweringText(std::string_view deviceType) {
  return fmt::format("{}-Emulator Not Answering.", deviceType);
}
std::string NotStartedAgainText(std::string_view deviceType) {
  return fmt::format("{}-Emulator Running but Not Answering: not started again.", deviceType);
}
std::string FailedToStartText(std::string_view title, std::string_view reason) {
  return fmt::format("Failed to start Emulator--{}: {}", title, reason);
}

// ---- Rows -------------------------------------------------------------------------------

namespace {

// A kind without separate pictures repeats one number, as "SIO TYPER" does with 20.
struct KindImages {
  std::string_view kind;
  int notRunning, running, portInUse;
  std::string_view label;
};

// The kinds in the order the rows compare them.
constexpr KindImages kKinds[] = {
    {"Lyr1EX", 22, 23, 24, "L1EX"},       {"Lyr-1", 1, 8, 15, "LYR1"},     {"Lyr-2", 2, 9, 16, "LYR2"},
    {"SIO TYPER", 20, 20, 20, "SIO"},     {"I/O TYPER", 3, 10, 17, "I/O"}, {"LINE PRINTER", 4, 11, 18, "LP"},
    {"RO TYPER", 5, 12, 19, "RO"},        {"FILE TRANSFER", 6, 13, 21, "FT"},
};

const KindImages* kindOf(std::string_view kind) {
  for (const KindImages& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

}  // namespace

// Unknown kinds show image 7. An active schedule comes before the state, so a file transfer shows
// 14 even while it runs. Otherwise the state picks the column: "Lyr-1" gives 1, 8 or 15.
int RowImage(std::string_view kind, RowState state, bool scheduleActive) {
  const KindImages* k = kindOf(kind);
  if (!k) return 7;
  if (kind == "FILE TRANSFER" && scheduleActive) return 14;
  switch (state) {
    case RowState::Running: return k->running;
    case RowState::PortInUse: return k->portInUse;
    case RowState::NotRunning: break;
  }
  return k->notRunning;
}

bool HasConnectionCheck(std::string_view kind) { return kindOf(kind) != nullptr && kind != "SIO TYPER"; }

std::string_view ImageLabel(int image) {
  // Image 14 comes from the schedule rule in RowImage and is not in kKinds, so the loop would not
  // find it. Image 7 gets an empty label.
  if (image == 14) return "FT";
  for (const KindImages& k : kKinds)
    if (k.notRunning == image || k.running == image || k.portInUse == image) return k.label;
  return {};
}

std::string ConnectionCell(const ConnectionAnswer& answer) {
  // Cut by characters, not bytes: the description comes from a node.
  std::string description = answer.description;
  std::size_t cut = 0, count = 0;
  while (cut < description.size() && count < 24) {
    const unsigned char c = static_cast<unsigned char>(description[cut]);
    // The lead byte tells the length of a UTF-8 character: 110xxxxx is two bytes, 1110xxxx three,
    // 11110xxx four. A stray byte counts as one character, so the loop always advances. Thirty
    // two-byte letters are cut at byte 48, after 24 of them.
    cut += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    ++count;
  }
  // A sequence broken off at the end can carry `cut` past the text; without the min, resize would
  // then append zero bytes.
  description.resize(std::min(cut, description.size()));
  return answer.address + " " + description;
}

// Starts at the first record and leaves the recordset wherever the walk ended. A failed step gives
// false and is logged, except for error 3021, which fails without a log line.
std::vector<ListRow> BuildListRows(db::Recordset& rs, const RowSources& sources, bool connectionCheck) {
  auto step = [&](auto&& f) {
    try {
      f();
      return true;
    } catch (const std::exception& e) {
      if (ErrorNumber(e) != 3021 && sources.log) sources.log(ErrorLine(e));
      return false;
    }
  };
  // A field's text, or `fallback` when it is null (or fails).
  auto text = [&](const char* field, std::string_view fallback) {
    std::string out(fallback);
    step([&] {
      const values::Variant& v = rs.Fields(field).Value();
      out = v.isNull() ? std::string(fallback) : values::toText(v);
    });
    return out;
  };

  std::vector<ListRow> rows;
  bool any = false;
  // A failed count leaves `any` false and gives an empty list.
  step([&] { any = rs.RecordCount() > 0; });
  if (!any) return rows;
  if (!step([&] { rs.MoveFirst(); })) return rows;
  for (;;) {
    // Starting at true makes a failed end test stop the walk.
    bool end = true;
    if (!step([&] { end = rs.Eof(); }) || end) break;
    ListRow row;
    ConnectionAnswer answer;
    std::string kind;
    step([&] {
      const values::Variant& v = rs.Fields("Device_Type").Value();
      kind = v.isNull() ? std::string() : values::toText(v);
    });
    // The placeholder goes only into the visible text. `kind` itself stays empty, so the row
    // matches no table entry and gets image 7.
    row.text = kind.empty() ? std::string(kNullDataType) : kind;

    bool running = false;
    if (kindOf(kind)) {
      // Title, id and node are read in one step: if one of them fails, `running` stays false and
      // the row may still get a connection check.
      step([&] {
        const values::Variant& v = rs.Fields("ConfiguredWindowTitle").Value();
        const std::string title = v.isNull() ? std::string() : values::toText(v);
        const values::Variant& idValue = rs.Fields("Emulatorid").Value();
        const std::int32_t id = idValue.isNull() ? 0 : values::toLong(idValue);
        const std::string node = NodeOfRow(rs);
        running = sources.running && sources.running(EmulationRow{id, kind, title, node});
      });
    }
    RowState state = running ? RowState::Running : RowState::NotRunning;
    bool checked = false;
    // A running emulation is not checked, so PortInUse can only appear on a row whose own
    // emulation was not found running.
    if (connectionCheck && !running && HasConnectionCheck(kind)) {
      checked = true;
      step([&] {
        // A missing function is turned into an ordinary error, so it is logged through the step
        // like a failed check.
        if (!sources.isDeviceConnected)
          throw values::RuntimeError(91);
        const std::string node = values::toText(rs.Fields("Kestra_Nem_ID").Value());
        const std::string address = values::toText(rs.Fields("Kestra_Nem_IP_Address").Value());
        const std::int32_t port = values::toLong(rs.Fields("Port_Numbers").Value());
        // The answer is filled in a local first and taken over only when the call returns. If it
        // throws, `answer` keeps its initial values and no half-filled result reaches the cell.
        ConnectionAnswer got;
        sources.isDeviceConnected(node, address, port, got);
        answer = got;
      });
      if (answer.status == -1 && sources.setPanel1) sources.setPanel1(std::string(kRefreshStatusFailed));
      // Both 0 and -1 leave the row as not running; another value, such as 1, marks the port as in
      // use. A "Lyr-2" row then gets image 16.
      if (answer.connected != 0 && answer.connected != -1) state = RowState::PortInUse;
    }
    bool scheduled = false;
    if (kind == "FILE TRANSFER") {
      step([&] {
        const std::int32_t reference = values::toLong(rs.Fields("DirectiveIDReference").Value());
        scheduled = sources.scheduleActive && sources.scheduleActive(reference);
      });
    }
    row.image = RowImage(kind, state, scheduled);
    row.cells[0] = text("Port_Numbers", kNullData);
    row.cells[1] = text("Device_Title", kNullData);
    row.cells[2] = text("Kestra_Nem_ID", kNullData);
    row.cells[3] = text("ConfiguredWindowTitle", kNullData);
    // With the check turned on, a row that was not checked gets a single blank; with it off, the
    // cell is not written.
    if (connectionCheck) row.cells[4] = checked ? ConnectionCell(answer) : " ";
    row.cells[5] = text("Emulatorid", kNullData);
    rows.push_back(std::move(row));
    // If the move fails, the walk must stop, or it could add the same record again without end.
    // The rows gathered so far are still returned.
    if (!step([&] { rs.MoveNext(); })) break;
  }
  return rows;
}

}  // namespace vor::ostran
