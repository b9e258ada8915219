// The peer program of the window tests; see peer_protocol.h.
#include <QApplication>
#include <QFile>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/windows/tests/peer_protocol.h"
#include "platform/windows/widget_window.h"
#include "platform/windows/windows.h"

using namespace vor::windows;
using namespace vor::windows::testing;

namespace {

// Set from the first argument before any window is registered, because both the message handler
// and the wake file name depend on it.
std::string g_report;

void report(const std::string& line) {
  // Opening and closing the file for each line pushes the line out of the stdio buffer before
  // report returns, so a reader sees it even if this process hangs or is killed next.
  std::FILE* f = std::fopen(g_report.c_str(), "a");
  if (!f) return;
  std::fputs((line + "\n").c_str(), f);
  std::fclose(f);
}

bool handle(Handle self, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  report(fmt::format("msg {} {} {} {}", self, msg, wParam, lParam));
  if (msg == kHangMessage) {
    report("hung");
    // Blocks the UI thread until the wake file exists. The file is not removed here, so a second
    // hang message with the same report ends at once.
    const QString wake = QString::fromStdString(g_report + ".wake");
    while (!QFile::exists(wake)) QThread::msleep(5);
    report("awake");
  } else if (msg == kRetitleMessage) {
    setCaption(self, fmt::format("Retitled {}", wParam));
  }
  // A close message goes on to the default handling.
  return msg != WM_CLOSE;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: windows_test_peer REPORT WINDOW...\n");
    return 2;
  }
  g_report = argv[1];
  std::vector<std::unique_ptr<QWidget>> widgets;
  std::vector<Window> windows;
  std::string ready = "ready";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Filled in once registered; no message can come before the event loop runs.
    auto self = std::make_shared<Handle>(0);
    // The handler must exist before registration yields the handle, so it reads the handle through
    // a shared cell; a copy taken here would stay 0.
    Handler handler = [self](std::uint32_t m, std::int64_t w, std::int64_t l) { return handle(*self, m, w, l); };
    if (arg.rfind("widget:", 0) == 0) {
      auto widget = std::make_unique<QWidget>();
      // The title is set before binding, since the binding registers the title it finds.
      widget->setWindowTitle(QString::fromStdString(arg.substr(7)));
      *self = bindWidget(widget.get(), handler);
      widget->show();
      widgets.push_back(std::move(widget));
    } else {
      const bool messageOnly = arg.rfind("msgonly:", 0) == 0;
      windows.emplace_back(messageOnly ? arg.substr(8) : arg, handler, WindowOptions{0, messageOnly});
      *self = windows.back().handle();
    }
    ready += fmt::format(" {}", *self);
  }
  // Written after the last registration, with handles in argument order: two windows might give
  // "ready 12801 12802".
  report(ready);
  const int code = app.exec();
  report("exit");
  return code;
}
