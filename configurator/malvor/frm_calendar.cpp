#include "configurator/malvor/frm_calendar.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "configurator/malvor/malvor.h"
#include "platform/clock/clock.h"
#include "platform/values/dates.h"

namespace vor::malvor {

frmCalendar::frmCalendar(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCalendar"));
  setWindowTitle(QStringLiteral("Calendar Selection"));
  calendar_ = new QCalendarWidget(this);
  calendar_->setObjectName(QStringLiteral("Calendar1"));
  message_ = new QLineEdit(this);
  message_->setObjectName(QStringLiteral("txtMessage"));
  message_->setReadOnly(true);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("cmdOK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  // Both only hide the window: the picked date stays for the caller.
  connect(ok, &QPushButton::clicked, this, [this] { done(Accepted); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(Rejected); });
  connect(calendar_, &QCalendarWidget::clicked, this, [this] { message_->clear(); });
  connect(calendar_, &QCalendarWidget::activated, this, [this] { message_->clear(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(calendar_);
  layout->addWidget(message_);
  layout->addLayout(ButtonRow({ok, cancel}));

  // The load: today, set as one date (day, month and year one at a time
  // would pass through days a month does not have).
  const double today = values::oleFromTimePoint(clock::Clock::current().wallNow());
  calendar_->setSelectedDate(QDate(values::yearOf(today), values::monthOf(today), values::dayOfMonth(today)));
  message_->clear();
}

int frmCalendar::Day() const { return calendar_->selectedDate().day(); }
int frmCalendar::Month() const { return calendar_->selectedDate().month(); }
int frmCalendar::Year() const { return calendar_->selectedDate().year(); }

void frmCalendar::closeEvent(QCloseEvent* event) {
  // The close box hides it as Cancel does.
  event->ignore();
  done(Rejected);
}

}  // namespace vor::malvor
