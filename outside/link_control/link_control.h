// The network link control: a program's link to one device port of its Nem
// node, as the typers, the display stations and the file transfer server
// use it. The members carry the names, argument orders and results the
// hosts call them by; the transport underneath is ours (PROTOCOL.md).
//
//   vor::linkcontrol::LinkControl link;
//   link.setEvents({.dataAvailable = [&](std::int32_t) { link.ReadLinkData(buffer, 550); ... }});
//   if (link.SetLinkWindow(mainWindow)) link.ConnectLinkText(ip, port, 0, 1, 1, version, 1, 0, workstation);
//   // mainWindow is posted 0x531 when the link is up, 0x532..0x534 with
//   // -(error number) in lParam when it fails, 0x535 for a connect that
//   // found the link up or on its way.
//
// Notices go through the window broker to the window of SetLinkWindow.
// Events are callbacks on the UI thread, raised from messages the control
// posts to a message-only window of its own, or, once a link is up, from
// the UI thread's own watch of the link's socket (the bytes then reach the
// host without a hand-over between threads); either way they come after
// whatever the host is doing, never inside one of its calls. The control
// lives on the UI thread (it needs the QCoreApplication) and is called only
// there.
//
// Error numbers are negative: -(E_ code), -(Winsock number) or -(the node's
// ERR_ code); GetLinkErrorText gives their texts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/link_control/link_errors.h"
#include "outside/link_control/station_link.h"
#include "platform/windows/windows.h"

class QSocketNotifier;

namespace vor::linkcontrol {

// What GetLinkErrorText answers besides the text.
enum ErrorKind : std::int32_t {
  kNoError = 0,
  kLinkFault = 1,   // the link is down or broken: connect again
  kNodeRefused = 2, // the node refused or ended the link: connect again
  kOtherError = 3,  // the call failed, the link is as it was
};
ErrorKind errorKind(std::int32_t code);

class LinkControl {
 public:
  struct Events {
    // Bytes (or, on a packet link, the size of the next packet) waiting.
    // Raised again after the handler while bytes remain and it read some
    // (several times in a row, then after the host's other queued work); a
    // handler that reads nothing gets the next event when more arrive.
    std::function<void(std::int32_t count)> dataAvailable;
    // Everything sent so far has been handed to the node.
    std::function<void()> transmitReady;
    // An established link failed: kind 1 receive, 2 transmit, 3 the node
    // closed it; the notice for the host window follows.
    std::function<void(std::int32_t kind, std::int32_t code)> linkError;
    std::function<void(std::int32_t value)> linkValue;
  };

  // The device class whose links carry whole packets (the file transfer);
  // the other classes' links carry a byte stream.
  static constexpr std::int32_t kPacketDeviceClass = 5;
  // DataAvailable events raised in a row before the control lets the
  // host's other queued work run: as many as its handler gets through in
  // kRowTime, and no more than kEventsInARow. A loop round per few events
  // would cost a host reading a long stream in small pieces more than its
  // reads do.
  static constexpr int kEventsInARow = 4096;
  static constexpr std::chrono::microseconds kRowTime{2000};

  enum class LinkState { Down, Connecting, Opened, Up };

  LinkControl();
  ~LinkControl();
  LinkControl(const LinkControl&) = delete;
  LinkControl& operator=(const LinkControl&) = delete;

  void setEvents(Events events);

  // First step of the two-step connect, on the caller's thread (bounded):
  // a ticket at or above 0 for ConnectLinkShort, or an error number
  // (-32816: the device is in use). -E_ALREADY_CONNECTED, and notice 0x535,
  // while a link is up or on its way.
  std::int32_t ConnectLink(std::int32_t address, std::int32_t port, std::int32_t deviceClass, std::int32_t arg4,
                           std::int32_t arg5, std::int32_t version, std::int32_t arg7, std::int32_t arg8);
  // Second step: 0 when the link is up (no 0x531 follows: the result says
  // it), or an error number (-32944: the ticket was not the node's, start
  // again; -32816: in use). On a link already up: 0 and 0x535.
  std::int32_t ConnectLinkShort(std::int32_t address, std::int32_t port, std::int32_t ticket,
                                const std::string& workstation);
  // One-step connect in the background: 0 when taken (0x531 or a failure
  // notice follows), 0 and 0x535 while a link is up or on its way, else an
  // error number and no notice (no address, a port outside 1..65535, a
  // workstation text above 64 bytes).
  std::int32_t ConnectLinkText(std::int32_t address, std::int32_t port, std::int32_t deviceClass, std::int32_t arg4,
                               std::int32_t arg5, std::int32_t version, std::int32_t arg7, std::int32_t arg8,
                               const std::string& workstation);
  // Moves up to `maxCount` waiting bytes (a packet link: the next packet
  // whole) to the start of `data`, grown when smaller. The count, also
  // written to *count when given; 0 when nothing waits; -E_ARRAY_ZERO_LENGTH
  // for a maximum below 1; -E_MESSAGE_TOO_LONG for a packet above it. Bytes
  // that arrived before a failure stay readable until CloseLink or the next
  // connect.
  std::int32_t ReadLinkData(std::vector<std::uint8_t>& data, std::int32_t maxCount, std::int32_t* count = nullptr);
  // Queues the first `count` bytes of `data` (no more than it holds) for
  // the node: 0, or -E_ARRAY_ZERO_LENGTH, -E_NOT_CONNECTED,
  // -E_MESSAGE_TOO_LONG (a packet above 12,276 bytes), -E_SEND_QUE_FULL.
  std::int32_t SendLinkData(const std::vector<std::uint8_t>& data, std::int32_t count);
  // Hands over what was queued, tells the node and drops the link and its
  // unread bytes; no notice follows. Always 0.
  std::int32_t CloseLink();
  // The identification the node gave at the last link-up; empty before.
  std::string GetLinkNemid() const;
  // The text of an error number (its sign does not matter) and its kind.
  std::int32_t GetLinkErrorText(std::int32_t code, std::string& text) const;
  // True when `window` is a window: it gets the notices from now on.
  bool SetLinkWindow(windows::Handle window);

  LinkState linkState() const;
  // How many of the current link's polls the node has answered (0 with no
  // link): the link's own proof that it hears the node, which tests of a
  // simulated clock wait on before moving it past the next poll.
  std::uint32_t pollsAnswered() const;

 private:
  bool onMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  // The link is up: the UI thread reads its socket from now on.
  void watchSocket();
  void onReadable();
  void raiseDataAvailable();
  void postSelf(std::uint32_t msg, std::uint32_t generation, std::int64_t lParam = 0);
  void postHost(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  // Drops the current link and makes a new one of its own generation.
  void newLink(std::uint32_t address, std::uint16_t port, bool packets);
  void dropLink();

  Events events_;
  std::unique_ptr<StationLink> link_;
  std::uint32_t generation_ = 0;
  std::atomic<windows::Handle> host_{0};
  std::atomic<bool> dataQueued_{false};
  std::atomic<bool> transmitQueued_{false};
  std::atomic<bool> hearsTransmit_{false};  // the host has a TransmitReady handler
  // Values of the current link posted and not yet raised.
  std::atomic<int> valuesPosted_{0};
  std::array<std::int32_t, 8> lastConnect_{0, 0, kPacketDeviceClass, 1, 1, 0, 1, 0};
  mutable std::mutex nemidMutex_;
  std::string nemid_;
  windows::Window self_;
  std::unique_ptr<QSocketNotifier> readable_;
};

}  // namespace vor::linkcontrol
