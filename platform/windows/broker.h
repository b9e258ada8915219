// The broker thread of a process (internal to the windows library): it
// serves com.brakmoor.vor.Windows on /windows of the process's bus name, so
// that another process's search never waits for this one's UI thread. The
// questions this process asks other brokers go through Bus::callAll.
#pragma once

#include <QThread>

class QObject;
class QDBusVirtualObject;

namespace vor::windows::detail {

class Broker {
 public:
  // Started on first use (a QCoreApplication must exist): the thread runs
  // and /windows is served on the session bus, when there is one.
  static Broker& instance();

 private:
  Broker();
  static void stop();

  QThread thread_;
  QObject* context_ = nullptr;
  QDBusVirtualObject* node_ = nullptr;
};

}  // namespace vor::windows::detail
