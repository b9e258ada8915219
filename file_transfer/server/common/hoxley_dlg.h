// CHoxleyDlg: the file transfer server's hidden window and everything it
// does. It holds the request record, runs one request at a time against the
// node through the network link control, waits and retries on its table of
// 20 delay slots ticking every 100 ms, writes received files, and reports
// through notices to the client's window and status lines to the message
// log.
//
// All members run on the server's one thread: the automation members, the
// window's messages, the link control's events and the slot ticks come one
// after another. The program around it (ServerHost, NodeLink) delivers them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_control/malvordata/kestra_data.h"
#include "file_transfer/server/common/directive_file.h"
#include "file_transfer/server/common/receive_file.h"
#include "file_transfer/server/common/send_file.h"
#include "file_transfer/server/common/server_host.h"
#include "file_transfer/server/common/server_request.h"
#include "file_transfer/server/common/text_records.h"
#include "outside/link_control/node_packets.h"
#include "platform/clock/clock.h"
#include "platform/slots/slots.h"

namespace vor::hoxley {

// Operation kinds: which handler takes the node's packets.
enum class Operation : std::int32_t { None = 0, Receive = 1, Send = 2, Catalog = 3, Memory = 4, Media = 8,
                                      Delete = 9, Rename = 10 };

// Slots of the timer table.
enum Slot : int {
  kSlotTick = 0,
  kSlotConnect = 1,
  kSlotSecondStep = 2,
  kSlotCatalogEnd = 3,
  kSlotEntryEnded = 4,
  kSlotNextReceiveEntry = 5,
  kSlotNextDirectiveLine = 6,
  kSlotCloseOutput = 7,
  kSlotAbort = 8,
  kSlotEndOfWork = 9,
  kSlotUnrecoverable = 10,
  kSlotWatchdog = 11,
  kSlotRetryDirectiveLine = 12,
  kSlotRetryReceiveEntry = 13,
};

inline constexpr int kTimerSlots = 20;
inline constexpr std::int32_t kWatchdogTicks = 3600;
inline constexpr std::size_t kReceiveBufferSize = 12276;
inline constexpr std::int32_t kLinkInUse = -32816;
inline constexpr std::int32_t kLinkRetryAtOnce = -32944;

class CHoxleyDlg {
 public:
  CHoxleyDlg(ServerHost& host, NodeLink& link, kestra::KestraData& config,
             clock::Clock& clock = clock::Clock::current());
  ~CHoxleyDlg();
  CHoxleyDlg(const CHoxleyDlg&) = delete;
  CHoxleyDlg& operator=(const CHoxleyDlg&) = delete;

  ServerRequest& request() { return request_; }
  const ServerRequest& request() const { return request_; }

  // Window initialisation with the command line (without the runtime's
  // switch). False for a registration run: WM_CLOSE is posted and nothing
  // else happens.
  bool OnInitDialog(const std::string& commandLine);
  // A message to the window. True when the server took it.
  bool WindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  // WM_CLOSE: the timer stops; the program then destroys the window.
  void OnClose();
  // The server has no client left: link and files are closed, the timer
  // stops.
  void Shutdown();
  // The process is told to end (TERM, INT or HUP). A running request ends
  // as an abort ends it: its file goes at once, the node is sent the abort
  // request, the link closes, and the client hears of the end after the
  // abort's line (a scheduled directive run tells the executive that the
  // server is going). True when a request ran: its end then comes through
  // the slots, and requestRunning() holds until it has been told.
  bool EndSession();

  // Events of the link control and of the configuration data control.
  void OnDataAvailable();
  void OnLinkError(std::int32_t kind, std::int32_t code);
  void OnGetErr(const std::string& message, std::int32_t lParam);

  // Status lines and notices.
  void LogServerStatus(const std::string& text);
  void NotifyClient(std::uint32_t notice, std::int64_t wParam = 0, std::int64_t lParam = 0);

  std::string GetVorCommErrorDescription(std::int32_t code) const { return link_.GetLinkErrorText(code); }
  std::string GetNemid() const { return link_.GetLinkNemid(); }

  bool linkConnected() const { return linkConnected_; }
  // Whether an operator's request runs: from its start until it has ended
  // (its client told where it has one).
  bool requestRunning() const { return requestLive_ || endingSession_; }
  slots::SlotTable& TimerSlots() { return slots_; }
  const std::string& ringLogPath() const { return ringFile_; }

 private:
  // Where the packet exchange of the running operation stands.
  enum class Exchange { Idle, AwaitFirst, Running };

  // Window messages.
  void loadEmulator();
  void startRequest();
  void resetNode();
  void createLogServer();
  void linkNotice(std::int32_t code);

  // Slots.
  void connect();                  // 1
  void secondStep(std::int32_t ticket);
  void linkUp();
  void secondStepFailed(std::int32_t code);
  void entryEnded();               // 4
  void abortRequest();             // 8
  void endOfWork();                // 9
  void unrecoverableEnd();         // 10
  void watchdog();                 // 11

  // The link.
  void takeNode();
  void sendFirstPacket();
  bool sendNamedRequest(std::uint8_t option, std::uint32_t operation, const char* failure);
  bool checkZepFields(bool renameTexts = false);
  bool sendPacket(const linkpackets::ServerPacket& packet, std::int32_t* error = nullptr);
  // A send block without a copy of its records into a packet.
  bool sendPacket(const linkpackets::SendBlock& block, std::int32_t* error = nullptr);
  template <class Encode>
  bool sendEncoded(Encode encode, std::int32_t* error);
  void SendAck(char letter);
  void SendAbortPacket(char letter, std::uint32_t status);
  void closeLink();
  std::int32_t ReportNodeStatus(std::uint32_t code);
  void EndEntry(int textChoice, int outcome);
  void endOfRequest();
  void requestEndedHere();
  void abortForBadPacket(const std::string& what, const std::string& why, char letter);
  std::optional<char> stepPhase(std::span<const std::uint8_t> packet, const std::string& what, char abortLetter);
  void armOperation(Operation operation, std::int32_t kind);

  // Receive.
  void receiveStart();
  bool sendReceiveRequest();
  void NextReceiveEntry(int step);
  void receivePacket(std::span<const std::uint8_t> packet);
  void receiveBlock(const linkpackets::ReceiveBlock& block);
  bool firstBlock(const linkpackets::ReceiveBlock& block);
  enum class OpenResult { Opened, Skipped, Failed };
  // `cause` takes the cause of a failure, without `prefix`.
  OpenResult openOutputFile(bool askOperator, const std::string& prefix, std::string* cause = nullptr);
  bool writeRecords(const linkpackets::ReceiveBlock& block);
  void finishReceivedFile();
  void badReceivePacket(const std::string& why);
  void closeOutputFile();
  void setCorrectedName();

  // Send.
  void sendStart();
  bool sendSendRequest();
  void sendStepPacket(std::span<const std::uint8_t> packet);
  void sendNextBlock();

  // Memory read.
  void memoryStart();
  bool sendMemoryRequest();
  void memoryPacket(std::span<const std::uint8_t> packet);
  bool memoryFirstBlock(const linkpackets::MemoryBlock& block);
  // `packet`: the block as it came.
  bool writeWords(const linkpackets::MemoryBlock& block, std::span<const std::uint8_t> packet);
  void memoryWriteFailed(const std::string& error);

  // Catalog and media status.
  void catalogStart();
  void mediaStart();
  bool sendCatalogRequest();
  bool sendMediaRequest();
  void catalogPacket(std::span<const std::uint8_t> packet);
  void catalogBlock(const linkpackets::CatalogBlock& block);
  void catalogStopped();
  void catalogEnd();               // 3
  const char* catalogDoneLine() const;

  // Delete and rename.
  void fileOperationPacket(std::span<const std::uint8_t> packet);

  // Directive files: step 0 opens the file, 1 takes the next line, 2 the
  // current line once more.
  void RunDirective(int step);
  void directiveEnded(const std::string& lastLine);
  void closeDirectiveFile();
  void applyFlags(const DirectiveFlags& flags);

  bool directiveRunning() const { return directiveRunning_; }
  bool scheduledDirective() const { return directiveRunning_ && !request_.ManualDirective; }
  // ReportFTDirectiveServerIsTerminating, once the run's end report is due
  // no more.
  void reportRunEnd();
  // What the server's end owes a scheduled run: its end report, when the
  // run has not yet had one.
  void endWithTheServer();
  std::string timeStamp() const;
  bool writeFallbackRecord(const std::string& description);

  ServerHost& host_;
  NodeLink& link_;
  kestra::KestraData& config_;
  clock::Clock& clock_;
  slots::SlotTable slots_;

  ServerRequest request_;
  std::vector<std::uint8_t> receiveBuffer_;
  bool logCreated_ = false;
  std::string logFailure_ = "The message log server object was not created.";
  std::string ringFile_;

  // The node of the loaded row.
  std::string addressText_ = "0", portText_ = "0";
  std::int32_t nodeAddress_ = 0, nodePort_ = 0;

  bool linkConnected_ = false;
  int retryCounter_ = 0;
  Operation operation_ = Operation::None;
  bool directiveRunning_ = false;
  bool multipleReceiveRunning_ = false;
  bool retryMark_ = false;
  bool requestLive_ = false;
  bool endedByLinkError_ = false;
  bool closed_ = false;
  // The process's end aborts the running request (EndSession).
  bool endingSession_ = false;
  // A scheduled directive run has begun and its end report has not gone.
  bool endReportDue_ = false;

  // The operation's packets: where they stand, and the block due next
  // (received, or for a send, to send).
  Exchange exchange_ = Exchange::Idle;
  std::uint32_t nextBlock_ = 1;
  // The node's last data block (receive, memory read), kept for the storage
  // the next one is decoded into.
  linkpackets::NodePacket block_;
  // A packet decoded into that storage while it is handled, which gives the
  // storage back afterwards. Taken out meanwhile: a message box on the way
  // lets the next packet in, which then decodes into storage of its own.
  struct KeptBlock {
    explicit KeptBlock(linkpackets::NodePacket& home) : home(home), packet(std::move(home)) {}
    ~KeptBlock() { home = std::move(packet); }
    KeptBlock(const KeptBlock&) = delete;
    KeptBlock& operator=(const KeptBlock&) = delete;
    linkpackets::NodePacket& home;
    mutable linkpackets::NodePacket packet;
  };

  // Receive and memory read.
  std::string ntName_;  // the file name below NTPath
  ReceiveFile output_;
  int fileYear_ = 0, fileMonth_ = 0, fileDay_ = 0;
  int receivedHour_ = 0, receivedMinute_ = 0, receivedSecond_ = 0;
  LinkLoadConverter linkLoad_{false};
  std::int64_t progress_ = 0;

  // Send.
  SendFile sendFile_;
  std::uint32_t sendOperation_ = 0;
  // The block being sent; its records' storage serves the next block.
  linkpackets::SendBlock sendBlock_;

  // Memory read.
  int memoryFormat_ = 24;
  std::vector<std::uint8_t> imageWords_;  // a block's words as the image holds them

  // Directive files.
  DirectiveReader directiveFile_;
  DirectiveDefaults directiveDefaults_;
  DirectiveFlags directiveFlags_;
  EntryKind entryKind_ = EntryKind::None;
  std::string directiveLine_;
  int directiveLineNumber_ = 0;
  bool directiveRepeatMark_ = false;

  // Catalog and media status.
  bool mediaMode_ = false;
  std::int64_t catalogEntries_ = 0;
};

}  // namespace vor::hoxley
