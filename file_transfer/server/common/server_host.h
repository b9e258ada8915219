// What the file transfer server's logic needs of the program around it: its
// hidden window's message queue, the client's window, the message log
// server, the operator, and the network link control. The program gives
// the real ones (file_transfer/server/hoxley); tests give their own.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock/clock.h"
#include <string>
#include <vector>

namespace vor::hoxley {

class ServerHost {
 public:
  virtual ~ServerHost() = default;

  // The server's own window: the handle others post to, and a post to it
  // that is handled after what is already queued there.
  virtual std::uint32_t selfWindow() const = 0;
  virtual void postSelf(std::uint32_t msg, std::int64_t wParam = 0, std::int64_t lParam = 0) = 0;
  // Runs `job` on the server's thread in turn with the window's messages.
  // Any thread.
  virtual void runLater(std::function<void()> job) = 0;
  // A notice to another program's window.
  virtual void postTo(std::uint32_t window, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) = 0;

  // The message log server: create its object once; log one line of the
  // file transfer server. Both false with the failure's description.
  virtual bool createMessageLog(std::string& failure) = 0;
  virtual bool logMessage(const std::string& line, std::string& failure) = 0;

  // Holds the server's thread for `d` (the pauses between connect steps and
  // after an abort), on the server's clock.
  virtual void pause(clock::Duration d) = 0;

  // A message box (vor::ui's style and answer numbers).
  virtual int showMessageBox(const std::string& text, int style, const std::string& title) = 0;
};

// The network link control as the server drives it; the members keep the
// control's names, arguments and results.
class NodeLink {
 public:
  virtual ~NodeLink() = default;
  virtual std::int32_t ConnectLink(std::int32_t address, std::int32_t port, std::int32_t deviceClass,
                                   std::int32_t arg4, std::int32_t arg5, std::int32_t version, std::int32_t arg7,
                                   std::int32_t arg8) = 0;
  virtual std::int32_t ConnectLinkShort(std::int32_t address, std::int32_t port, std::int32_t ticket,
                                        const std::string& workstation) = 0;
  virtual std::int32_t ReadLinkData(std::vector<std::uint8_t>& data, std::int32_t maxCount) = 0;
  virtual std::int32_t SendLinkData(const std::vector<std::uint8_t>& data, std::int32_t count) = 0;
  virtual std::int32_t CloseLink() = 0;
  virtual std::string GetLinkNemid() const = 0;
  virtual std::string GetLinkErrorText(std::int32_t code) const = 0;
  virtual bool SetLinkWindow(std::uint32_t window) = 0;
};

}  // namespace vor::hoxley
