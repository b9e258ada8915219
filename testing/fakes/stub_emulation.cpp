// A stand-in emulation for the executive's tests: a window with the
// caption given, in the window broker as an emulation's window is, that
// either closes on WM_CLOSE or refuses it.
//   stub_emulation [--refuse-close] CAPTION
// (the toolkit's own options may come anywhere, as with every program).
// Prints "ready <handle>" once the window is registered, "refused" for
// each close it refuses, and "closed" when it closes (then it ends).
//
// Program mode: linked into an install's Bin under an emulation program's
// name (Brimso, Pemblow, ...) and started as the executive starts them,
//   <program> <id>:<type>
// it appends "<program name>\t<argument>\t<working folder>" to stub.log in
// $VOR_TEST_SCRATCH and takes the caption of line "<id> <caption>" of the
// file $VOR_STUB_CAPTIONS (its program name when there is none).
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <string>

#include "platform/launch/toolkit_arguments.h"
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

// The caption of emulator `id` from $VOR_STUB_CAPTIONS.
QString captionOf(const QString& id, const QString& fallback) {
  QFile file(qEnvironmentVariable("VOR_STUB_CAPTIONS"));
  if (!file.open(QIODevice::ReadOnly)) return fallback;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.section(QLatin1Char(' '), 0, 0) == id) return text.section(QLatin1Char(' '), 1);
  }
  return fallback;
}

void record(const QString& name, const QString& argument) {
  QFile log(QDir(qEnvironmentVariable("VOR_TEST_SCRATCH")).filePath(QStringLiteral("stub.log")));
  if (!log.open(QIODevice::Append)) return;
  log.write((name + QLatin1Char('\t') + argument + QLatin1Char('\t') + QDir::currentPath() + QLatin1Char('\n')).toUtf8());
}

}  // namespace

int main(int argc, char** argv) {
  // Its arguments as the emulation programs read theirs: the toolkit's
  // options left out, read before the application object takes them.
  QStringList args;
  for (const std::string& a : vor::launch::argumentsLeftByToolkit(argc, argv)) args << QString::fromLocal8Bit(a.c_str());
  QApplication app(argc, argv);
  const bool refuse = args.removeAll(QStringLiteral("--refuse-close")) > 0;
  const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
  static const QRegularExpression emulationArgument(QStringLiteral("^(-?\\d+):.*$"));
  if (name != QLatin1String("stub_emulation") && args.size() == 1) {
    const QRegularExpressionMatch m = emulationArgument.match(args.front());
    if (m.hasMatch()) {
      record(name, args.front());
      args.front() = captionOf(m.captured(1), name);
    }
  }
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
