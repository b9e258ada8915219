// A stand-in emulation for the executive's tests: a window with the
// caption given, in the window broker as an emulation's window is, that
// either closes on WM_CLOSE or refuses it.
//   stub_emulation [--refuse-close] CAPTION
// Prints "ready <handle>" once the window is registered, "refused" for
// each close it refuses, and "closed" when it closes (then it ends).
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <cstdio>

#include "platform/windows/widget_window.h"

namespace {

class Emulation : public QWidget {
 public:
  explicit Emulation(bool refuse) : refuse_(refuse) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (refuse_) {
      std::printf("refused\n");
      std::fflush(stdout);
      event->ignore();
      return;
    }
    std::printf("closed\n");
    std::fflush(stdout);
    event->accept();
  }

 private:
  bool refuse_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool refuse = args.removeAll(QStringLiteral("--refuse-close")) > 0;
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: stub_emulation [--refuse-close] CAPTION\n");
    return 2;
  }
  Emulation window(refuse);
  window.setWindowTitle(args.front());
  window.resize(320, 200);
  window.show();
  const vor::windows::Handle handle = vor::windows::bindWidget(&window);
  std::printf("ready %u\n", handle);
  std::fflush(stdout);
  return app.exec();
}
