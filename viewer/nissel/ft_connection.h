// C_FTConnection (ProgID "Nissel.C_FTConnection"), the class through which
// the suite's programs ask the viewer to show a document, a message list or
// a log. Each object has a viewer window of its own, made at its first
// request and shown by the requests that bring it to the front; the window
// stays when the object is released (a window no request ever showed goes
// with its object). Requests return at once: documents and logs are read by
// the window's deferred load.
#pragma once

#include <QPointer>

#include <cstdint>
#include <span>

#include "platform/bus/server.h"

namespace vor::nissel {

class frmViewer;
class ViewerProcess;

inline constexpr std::string_view kFtConnectionClsid = "{26A0E0AE-3748-42A9-BC94-59BCF8677E28}";
inline constexpr std::string_view kFtConnectionProgId = "Nissel.C_FTConnection";

class C_FTConnection : public bus::Dispatch<C_FTConnection> {
 public:
  enum DispId : std::int32_t {
    kViewSelectedDocument = 0x60030000,
    kViewSelectedMessageList = 0x60030001,
    kSetFormatASCII = 0x60030002,
    kUpdateMessageList = 0x60030003,
    kViewLogFile = 0x60030004,
    kViewDiskServerLogFile = 0x60030005,
  };

  explicit C_FTConnection(ViewerProcess& process);
  ~C_FTConnection() override;

  static std::span<const bus::Method<C_FTConnection>> methods();

  bus::Value ViewSelectedDocument(bus::CallArgs& a);
  bus::Value ViewSelectedMessageList(bus::CallArgs& a);
  bus::Value SetFormatASCII(bus::CallArgs& a);
  bus::Value UpdateMessageList(bus::CallArgs& a);
  bus::Value ViewLogFile(bus::CallArgs& a);
  bus::Value ViewDiskServerLogFile(bus::CallArgs& a);

  // The object's window; null before its first request or once closed.
  frmViewer* window() const;

 private:
  frmViewer& viewer();
  template <class F>
  bus::Value request(F&& f);

  ViewerProcess& process_;
  QPointer<frmViewer> window_;
};

// The class's entry in the class table.
bus::ClassEntry ftConnectionEntry();

}  // namespace vor::nissel
