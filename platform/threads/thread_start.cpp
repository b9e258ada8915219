#include "platform/threads/thread_start.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vor::threads {
namespace {

// How the toolkit says that a thread could not be created (a critical
// message); the system's cause follows in parentheses.
constexpr char kCreationError[] = "QThread::start: Thread creation error";

// The name of the thread this thread is starting through start(), if any.
thread_local const QByteArray* t_starting = nullptr;
QtMessageHandler g_previous = nullptr;

[[noreturn]] void endSaying(const std::string& what, std::string_view cause) {
  std::fprintf(stderr, "%s: cannot start %s: %.*s\n", program_invocation_short_name, what.c_str(), int(cause.size()),
               cause.data());
  std::fflush(nullptr);
  std::_Exit(kThreadStartFailedStatus);
}

std::string causeFrom(const QString& said) {
  const int open = said.lastIndexOf(QLatin1Char('('));
  if (open < 0 || !said.endsWith(QLatin1Char(')'))) return "the system refused it";
  return said.mid(open + 1, said.size() - open - 2).toStdString();
}

// The toolkit's word that a thread could not be created ends the program
// in its own line: a thread started through start() by its name, one of the
// toolkit's own threads (its bus connection's, its display's event reader,
// its pool's) as "a thread", which the program waits for as much.
void hearCreationError(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if ((type == QtWarningMsg || type == QtCriticalMsg) && text.startsWith(QLatin1String(kCreationError)))
    endSaying(t_starting ? "its thread " + t_starting->toStdString() : std::string("a thread of the toolkit"),
              causeFrom(text));
  if (g_previous) g_previous(type, context, text);
  else std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Before main, so that the toolkit's threads are heard from their first.
[[maybe_unused]] const bool g_listening = [] {
  g_previous = qInstallMessageHandler(hearCreationError);
  return true;
}();

}  // namespace

void endForThread(std::string_view name, std::string_view cause) { endSaying("its thread " + std::string(name), cause); }

bool failsForTest(std::string_view name) {
  const char* listed = std::getenv(kFailStartVariable);
  if (!listed || name.empty()) return false;
  std::string_view rest(listed);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    if (rest.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

void start(QThread& thread) {
  const QByteArray name = thread.objectName().toUtf8();
  if (failsForTest(std::string_view(name.constData(), size_t(name.size()))))
    endForThread(name.toStdString(), "refused for a test");
  t_starting = &name;
  thread.start();
  t_starting = nullptr;
  // The toolkit's word was heard above where the handler still stands; a
  // thread that started is running, or has already run to its end.
  if (!thread.isRunning() && !thread.isFinished()) endForThread(name.toStdString(), "the system refused it");
}

}  // namespace vor::threads
