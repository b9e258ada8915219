// The line printer client's display list, its fetch from the server, the
// server watchdog and the find, without a window: the window supplies the
// list (DisplayList), the server's calls (LpServer) and the few things the
// routines touch on the window (ClientHooks). Everything runs on the
// window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vor::lineprinter {

// A failed server call: the runtime's number (462 the server is gone) and
// the description.
struct ServerFailure {
  std::int32_t number = 0;
  std::string description;
};
inline constexpr std::int32_t kServerGone = 462;
// A call refused while the window was inside an input-synchronous call.
inline constexpr std::int32_t kCantCallOut = static_cast<std::int32_t>(0x8001010D);

// The server's members the routines here call; each throws ServerFailure.
class LpServer {
 public:
  virtual ~LpServer() = default;
  virtual std::string GetLPDisplayString(std::int32_t& count) = 0;
  virtual void Getmessages() = 0;
};

// The display list: rows oldest first.
class DisplayList {
 public:
  virtual ~DisplayList() = default;
  virtual int rowCount() const = 0;
  virtual std::string rowText(int row) const = 0;  // 0-based
  virtual void removeFirst() = 0;
  // Appends a row, makes it the selected row and scrolls it into view; a
  // display the operator holds locked keeps its selection and its view.
  virtual void appendRow(const std::string& text) = 0;
  // Selects the row (and only it) and scrolls it into view.
  virtual void selectRow(int row) = 0;
  virtual void setMultiSelect(bool on) = 0;
};

// What the routines need of the window besides the list.
struct ClientHooks {
  std::function<void()> pumpMessages;          // let pending messages through
  std::function<bool()> fetchArmed;            // soft timer slot 1 armed
  std::function<void(const std::string&)> panel1;
  std::function<void(const std::string&)> panel2;
  // Every display row the client adds itself goes here: the window hands
  // it to the server's echo file while Echo To File is checked. A failure
  // it throws is passed over.
  std::function<void(const std::string&)> echoLine;
  std::function<void()> runWatchdogNow;        // slot 7's count to 1999999999
  std::function<void(std::int32_t)> setWatchdogLimit;
  std::function<void()> lampsRed;
  // The server: the one in use (null when released), a new one (throws
  // ServerFailure when it cannot be made), released.
  std::function<LpServer*()> server;
  std::function<void()> createServer;
  std::function<void()> releaseServer;
  // After a successful re-creation: echo settings again, then StartBrellan.
  std::function<void()> applyEchoSettings;
  std::function<void()> startServer;
};

// The character every display row ends in.
inline constexpr std::string_view kRowEnd = "\xC2\xA0";

class ClientCore {
 public:
  static constexpr int kMinLineLimit = 10;
  static constexpr int kMaxLineLimit = 40000;
  static constexpr int kPassLines = 15;
  static constexpr std::int32_t kBacklog = 60;
  static constexpr std::int32_t kWatchdogLimit = 600;
  static constexpr int kRecreateAttempts = 3;

  ClientCore(DisplayList& list, ClientHooks hooks) : list_(list), hooks_(std::move(hooks)) {}

  // ScreeBufferSize clamped to 10..40000.
  static std::int32_t lineLimitOf(std::int32_t screenBufferSize);
  void setLineLimit(std::int32_t limit) { lineLimit_ = limit; }
  std::int32_t lineLimit() const { return lineLimit_; }
  // Today as a day number (any count of days, as long as it is the same
  // for the same day); the date of the last full trim starts at `today`.
  void setDisplayDate(std::int64_t today) { displayDate_ = today; }

  // The one way the client's own lines reach the display (and, through
  // the echoLine hook, the echo file); it never throws for the echo.
  void AddDisplayLine(const std::string& text);
  // Soft timer slot 1. True when the window is to unload itself now (a
  // close came while the fetch ran).
  bool FetchDisplayLines(std::int64_t today);
  // Soft timer slot 7.
  void ServerWatchdog();

  bool displayBusy() const { return busy_; }
  // The print and clipboard routines hold the echo print job off too.
  void setDisplayBusy(bool on) { busy_ = on; }
  bool closePending() const { return closePending_; }
  void setClosePending(bool on) { closePending_ = on; }
  std::int32_t linesWaiting() const { return linesWaiting_; }
  std::int32_t restartCount() const { return restartCount_; }
  // The server could not be re-created three times in a row: the loss is
  // shown once and the watchdog keeps trying once a minute.
  bool serverLost() const { return lost_; }

  // Find Next: the next row from `position` (1-based) containing `text`
  // without regard to case; selected and scrolled to. Adds the lines "No
  // line items to search" or "End of file" as the cases are; wraps.
  std::optional<int> FindNext(const std::string& text);
  void resetFind() { findPosition_ = 1; }
  int findPosition() const { return findPosition_; }

 private:
  void fetchFailed(const ServerFailure& f);

  DisplayList& list_;
  ClientHooks hooks_;
  std::int32_t lineLimit_ = kMaxLineLimit;
  std::int64_t displayDate_ = 0;
  std::int32_t linesWaiting_ = 1;
  bool busy_ = false;
  bool closePending_ = false;
  std::int32_t restartCount_ = 0;
  bool lost_ = false;
  int findPosition_ = 1;
};

// The display line of a node error notice (lParam's sign ignored; nothing
// for 0): "<time> <NodeErrorText> Error Code =  <code>".
std::optional<std::string> nodeErrorLine(const std::string& timeText, std::int32_t kind, std::int64_t lParam);

}  // namespace vor::lineprinter
