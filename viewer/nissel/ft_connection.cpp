/*
 * Carries out the requests that other programs send over the bus to show something in a viewer
 * window. The bus finds a call's handler in the methods() table; the handler passes its work to
 * request(), which runs it on the object's window and turns failures into bus errors. viewer()
 * makes the window when there is none, so a request that comes after the operator closed it gets a
 * new one.
 */
#include "viewer/nissel/ft_connection.h"

#include <exception>

#include "platform/values/errors.h"
#include "viewer/nissel/frm_viewer.h"
#include "viewer/nissel/viewer_process.h"

namespace vor::nissel {

C_FTConnection::C_FTConnection(ViewerProcess& process) : process_(process) {}

C_FTConnection::~C_FTConnection() {
  // A window that no request brought to the front could never be seen or
  // closed once its object has gone.
  if (window_ && !window_->isVisible()) window_->close();
}

std::span<const bus::Method<C_FTConnection>> C_FTConnection::methods() {
  // The table is static because the returned span points into it. The last two numbers of a row
  // agree with the arguments its handler reads: 2, 2 for ViewLogFile, which uses a.str(0) and
  // a.str(1).
  static const bus::Method<C_FTConnection> table[] = {
      {"ViewSelectedDocument", kViewSelectedDocument, &C_FTConnection::ViewSelectedDocument, 1, 1},
      {"ViewSelectedMessageList", kViewSelectedMessageList, &C_FTConnection::ViewSelectedMessageList, 1, 1},
      {"SetFormatASCII", kSetFormatASCII, &C_FTConnection::SetFormatASCII, 0, 0},
      {"UpdateMessageList", kUpdateMessageList, &C_FTConnection::UpdateMessageList, 1, 1},
      {"ViewLogFile", kViewLogFile, &C_FTConnection::ViewLogFile, 2, 2},
      {"ViewDiskServerLogFile", kViewDiskServerLogFile, &C_FTConnection::ViewDiskServerLogFile, 2, 2},
  };
  return table;
}

frmViewer* C_FTConnection::window() const { return window_; }

frmViewer& C_FTConnection::viewer() {
  if (!window_) window_ = process_.newWindow();
  return *window_;
}

// A member's failure goes back to the client with its description.
template <class F>
bus::Value C_FTConnection::request(F&& f) {
  try {
    f();
  } catch (const bus::Error&) {
    // Already in the client's form, so it passes unchanged; the handlers below would replace its
    // number.
    throw;
  } catch (const values::RuntimeError& e) {
    throw bus::Error::server(e.number(), e.description());
  } catch (const std::exception& e) {
    throw bus::Error::server(values::err::AutomationError, e.what());
  }
  return {};
}

bus::Value C_FTConnection::ViewSelectedDocument(bus::CallArgs& a) {
  return request([&] { viewer().ViewSelectedDocument(a.str(0)); });
}

bus::Value C_FTConnection::ViewSelectedMessageList(bus::CallArgs& a) {
  return request([&] { viewer().ViewSelectedMessageList(a.str(0)); });
}

bus::Value C_FTConnection::SetFormatASCII(bus::CallArgs&) {
  return request([&] { viewer().SetFormatASCII(); });
}

bus::Value C_FTConnection::UpdateMessageList(bus::CallArgs& a) {
  return request([&] { viewer().UpdateMessageList(a.str(0)); });
}

bus::Value C_FTConnection::ViewLogFile(bus::CallArgs& a) {
  return request([&] { viewer().ViewLogFile(kLogFile, a.str(0), a.str(1)); });
}

bus::Value C_FTConnection::ViewDiskServerLogFile(bus::CallArgs& a) {
  return request([&] { viewer().ViewLogFile(kDiskServerLogFile, a.str(0), a.str(1)); });
}

bus::ClassEntry ftConnectionEntry() {
  // Kind and server stay unset here; main fills them in when it registers the class.
  return {std::string(kFtConnectionClsid), {std::string(kFtConnectionProgId)}, {}, {}, "C_FTConnection"};
}

}  // namespace vor::nissel
