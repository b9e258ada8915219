/*
 * Queues a job on the application object's event loop; without an application object the job is
 * dropped unrun.
 */
#include "executive/ostran/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vor::ostran {

void PostToUiThread(std::function<void()> job) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
}

}  // namespace vor::ostran
