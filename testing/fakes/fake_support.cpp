#include "testing/fakes/fake_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace vor::fakes {

QString scratchFile(const char* variable, const char* name) {
  const QString set = qEnvironmentVariable(variable);
  // A variable set to an empty string counts as unset.
  if (!set.isEmpty()) return set;
  return qEnvironmentVariable("VOR_TEST_SCRATCH") + QLatin1Char('/') + QLatin1String(name);
}

void record(const QString& file, const QString& line) {
  QFile log(file);
  if (log.open(QIODevice::Append))
    log.write((QStringLiteral("p%1 ").arg(::getpid()) + line + QLatin1Char('\n')).toUtf8());
}

QString callLine(std::string_view member, const vor::bus::CallArgs& args) {
  QString line = QString::fromUtf8(member.data(), static_cast<int>(member.size()));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const vor::bus::Value& v = args[i];
    // Only a variant holding a string is quoted, so an empty text still shows, as [""].
    const std::string* text = v.isVariant() ? v.variant().getIf<std::string>() : nullptr;
    line += QStringLiteral(" [%1]").arg(text ? QLatin1Char('"') + QString::fromStdString(*text) + QLatin1Char('"')
                                             : QString::fromStdString(vor::bus::describe(v)));
  }
  return line;
}

int serve(int argc, char** argv, vor::bus::ServedClass cls, vor::bus::ClassKind kind, const QString& file,
          std::optional<std::chrono::seconds> quitWhenIdle) {
  QCoreApplication app(argc, argv);
  const QFileInfo self(QString::fromLocal8Bit(argv[0]));
  vor::bus::Server server(self.fileName().toStdString(), kind, {std::move(cls)});
  // A registration run ends here, before start(), so it neither serves nor records "started".
  if (auto code = server.handleRegistration(app.arguments(), self.absoluteFilePath().toStdString())) return *code;
  if (!server.start()) return 3;  // another copy serves already
  record(file, QStringLiteral("started"));
  if (quitWhenIdle) server.quitWhenIdle(*quitWhenIdle);
  return app.exec();
}

}  // namespace vor::fakes
