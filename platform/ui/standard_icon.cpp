#include "platform/ui/standard_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QPointer>

namespace vor::ui {
namespace {

// Without an icon theme a standard icon holds one image per size, and of a
// request it takes the smallest image with at least the requested pixels
// (or the largest one when none has that many), then scales and shades it
// for the mode. The standard pixmap is its smallest image: every request
// for no more pixels than that image has is answered from it alone, and
// everything else from the full icon, made the first time it is needed.
class StandardIconEngine final : public QIconEngine {
 public:
  StandardIconEngine(const QStyle& style, QStyle::StandardPixmap picture)
      : style_(const_cast<QStyle*>(&style)), picture_(picture) {
    const QPixmap smallest = style.standardPixmap(picture);
    if (smallest.isNull()) return;
    small_ = QIcon(smallest);
    smallPixels_ = static_cast<qint64>(smallest.width()) * smallest.height();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return serving(size).pixmap(size, 1.0, mode, state);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QIcon& icon = serving(size);
    if (!(scale > 1.0)) return icon.pixmap(size, 1.0, mode, state);
    // The icon asks its engine for size * scale device pixels.
    return icon.pixmap(size / scale, scale, mode, state);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const QPaintDevice* device = painter->device();
    const qreal scale = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
    painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
  }

  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // The image chosen for the size, scaled down to fit it.
    return pixmap(size, mode, state).size();
  }

  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return full().availableSizes(mode, state);
  }
  QString iconName() override { return full().name(); }
  bool isNull() override { return smallPixels_ == 0 && full().isNull(); }
  QString key() const override { return QStringLiteral("vor::ui::StandardIconEngine"); }
  QIconEngine* clone() const override { return new StandardIconEngine(*this); }

 private:
  QIcon& serving(const QSize& devicePixels) {
    const qint64 asked = static_cast<qint64>(devicePixels.width()) * devicePixels.height();
    if (smallPixels_ > 0 && devicePixels.isValid() && !devicePixels.isEmpty() && asked <= smallPixels_) return small_;
    return full();
  }
  QIcon& full() {
    if (!fullMade_) {
      QStyle* style = style_ ? style_.data() : QApplication::style();
      full_ = style->standardIcon(picture_);
      fullMade_ = true;
    }
    return full_;
  }

  QPointer<QStyle> style_;
  QStyle::StandardPixmap picture_;
  QIcon small_;
  qint64 smallPixels_ = 0;
  QIcon full_;
  bool fullMade_ = false;
};

// The pictures whose standard pixmap is the smallest image of their
// standard icon (the unit test compares every one of them in each built-in
// style). Not all are: the tool bar extension's pixmap is drawn apart, and
// those of Apply, Play and the folder differ from their icons at some sizes.
bool smallestIsThePixmap(QStyle::StandardPixmap picture) {
  switch (picture) {
    case QStyle::SP_DialogOpenButton:
    case QStyle::SP_FileDialogContentsView:
    case QStyle::SP_FileDialogInfoView:
    case QStyle::SP_FileDialogDetailedView:
    case QStyle::SP_DialogCloseButton:
    case QStyle::SP_BrowserStop:
    case QStyle::SP_BrowserReload:
    case QStyle::SP_DriveHDIcon:
    case QStyle::SP_FileIcon:
    case QStyle::SP_ComputerIcon:
    case QStyle::SP_MessageBoxWarning:
    case QStyle::SP_FileDialogListView:
    case QStyle::SP_DirOpenIcon:
    case QStyle::SP_DriveNetIcon:
    case QStyle::SP_DesktopIcon:
    case QStyle::SP_DriveFDIcon:
    case QStyle::SP_DialogCancelButton:
    case QStyle::SP_DialogSaveButton: return true;
    default: return false;
  }
}

}  // namespace

QIcon standardIcon(const QStyle& style, QStyle::StandardPixmap picture) {
  // An icon theme gives the style's icons from its own folders, with rules
  // of its own for the size: those are taken whole.
  if (!smallestIsThePixmap(picture) || (QGuiApplication::desktopSettingsAware() && !QIcon::themeName().isEmpty()))
    return style.standardIcon(picture);
  return QIcon(new StandardIconEngine(style, picture));
}

}  // namespace vor::ui
