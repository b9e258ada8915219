// Takes the user guide's pictures from inside the programs themselves.
//
// Qt loads this file as a generic plugin into every window program started
// with QT_QPA_GENERIC_PLUGINS=vorpictures and QT_PLUGIN_PATH naming the
// folder above its "generic" folder (take_pictures.sh does that). In the
// program that VOR_PICTURE's recipe names, it plays the recipe's steps as
// an operator would (pressing buttons and choosing menu items by their
// object names, typing keys), then writes the window the recipe shows into
// VOR_PICTURE_OUT as a PNG and reports on standard error, each line starting
// with "vorpictures:", the texts the picture shows cut and any text that
// names a scratch folder. Other programs the recipe's program starts carry
// the plugin too but do nothing unless the recipe names them.
//
// VOR_PICTURE=survey:<Program> writes, some seconds after <Program> starts,
// every window it shows as <VOR_PICTURE_OUT>-<n>.png and lists the windows'
// controls with their object names: the way to write a new recipe.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSaveFile>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/ui/masked_edit.h"
#include "platform/windows/window_snapshot.h"
#include "testing/support/cut_texts.h"

namespace {

// One step of a recipe: run on every tick until it says it is done.
struct Step {
  QString what;
  std::function<bool()> done;
};

struct Recipe {
  const char* picture;
  const char* program;
  std::function<std::vector<Step>()> steps;
};

// A line on standard error and, when VOR_PICTURE_LOG names a file, at its
// end: the programs that a recipe's program starts may have no standard
// error of their own.
void say(const QString& line) {
  const QByteArray text = "vorpictures: " + line.toLocal8Bit() + '\n';
  std::fputs(text.constData(), stderr);
  std::fflush(stderr);
  const QString log = qEnvironmentVariable("VOR_PICTURE_LOG");
  if (log.isEmpty()) return;
  QFile file(log);
  if (file.open(QIODevice::Append)) file.write(text);
}

// The program's shown windows, oldest first.
QList<QWidget*> shownWindows() {
  QList<QWidget*> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !qobject_cast<QMenu*>(w)) shown.append(w);
  return shown;
}

QWidget* window(const QString& name);

// The first shown control of that class with that object name in any shown
// window (a window itself counts); "window/control" looks in that window
// only.
template <class T = QWidget>
T* named(const QString& name) {
  const qsizetype slash = name.indexOf(QLatin1Char('/'));
  if (slash >= 0) {
    QWidget* w = window(name.left(slash));
    if (!w) return nullptr;
    for (T* c : w->findChildren<T*>(name.mid(slash + 1)))
      if (c->isVisible()) return c;
    return nullptr;
  }
  for (QWidget* w : shownWindows()) {
    if (w->objectName() == name)
      if (auto* t = qobject_cast<T*>(w)) return t;
    for (T* c : w->findChildren<T*>(name))
      if (c->isVisible()) return c;
  }
  return nullptr;
}

// The shown window whose object name or class name is `name`.
QWidget* window(const QString& name) {
  for (QWidget* w : shownWindows())
    if (w->objectName() == name || QLatin1String(w->metaObject()->className()) == name) return w;
  return nullptr;
}

QAction* action(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* a = w->findChild<QAction*>(name)) return a;
  return nullptr;
}

// Runs `act` from the event loop, outside the step: what it opens modally
// runs its own loop there, and the steps go on ticking inside it.
void later(std::function<void()> act) { QTimer::singleShot(0, qApp, std::move(act)); }

// Steps.
Step waitWindow(const QString& name) {
  return {QStringLiteral("window %1 shown").arg(name), [name] { return window(name) != nullptr; }};
}

Step click(const QString& name) {
  return {QStringLiteral("press %1").arg(name), [name] {
            auto* b = named<QAbstractButton>(name);
            if (!b || !b->isEnabled()) return false;
            later([b = QPointer<QAbstractButton>(b)] {
              if (b) b->click();
            });
            return true;
          }};
}

Step trigger(const QString& name) {
  return {QStringLiteral("menu item %1").arg(name), [name] {
            QAction* a = action(name);
            if (!a || !a->isEnabled()) return false;
            later([a = QPointer<QAction>(a)] {
              if (a) a->trigger();
            });
            return true;
          }};
}

Step setText(const QString& name, const QString& text) {
  return {QStringLiteral("%1 set to \"%2\"").arg(name, text), [name, text] {
            if (auto* e = named<QLineEdit>(name)) {
              e->setText(text);
              return true;
            }
            if (auto* c = named<QComboBox>(name)) {
              const int i = c->findText(text);
              if (i >= 0)
                c->setCurrentIndex(i);
              else if (c->isEditable())
                c->setEditText(text);
              else
                return false;
              return true;
            }
            return false;
          }};
}

// Keys typed into a control as a user types them; "\n" is Enter.
Step type(const QString& name, const QString& keys) {
  return {QStringLiteral("type \"%1\" into %2").arg(keys, name), [name, keys] {
            QWidget* w = named(name);
            if (!w) return false;
            w->setFocus();
            for (const QChar c : keys) {
              if (c == QLatin1Char('\n'))
                QTest::keyClick(w, Qt::Key_Return);
              else
                QTest::keyClicks(w, QString(c));
            }
            return true;
          }};
}

// Clicks the row of the list or table `view` that shows `text`, as the
// mouse does.
Step clickRow(const QString& view, const QString& text) {
  return {QStringLiteral("click the row of %1 showing \"%2\"").arg(view, text), [=] {
            auto* v = named<QAbstractItemView>(view);
            if (!v || !v->model()) return false;
            const QAbstractItemModel* m = v->model();
            for (int r = 0; r < m->rowCount(); ++r)
              for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c);
                if (i.data().toString() != text) continue;
                v->scrollTo(i);
                const QPoint at = v->visualRect(i).center();
                later([v = QPointer<QAbstractItemView>(v), at] {
                  if (v) QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
                });
                return true;
              }
            return false;
          }};
}

// Writes `bytes` to the far end of the serial line (VOR_PICTURE_PEER), as
// the node on the line does.
Step writePeer(const QByteArray& bytes) {
  return {QStringLiteral("the node on the serial line writes %1 bytes").arg(bytes.size()), [bytes] {
            const QByteArray peer = qgetenv("VOR_PICTURE_PEER");
            const int fd = ::open(peer.constData(), O_WRONLY | O_NOCTTY);
            if (fd < 0) return false;
            const bool whole = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
            ::close(fd);
            return whole;
          }};
}

// Lets `ms` milliseconds pass (for what arrives from the node meanwhile).
Step pause(int ms) {
  auto clock = std::make_shared<QElapsedTimer>();
  return {QStringLiteral("%1 ms").arg(ms), [clock, ms] {
            if (!clock->isValid()) clock->start();
            return clock->elapsed() >= ms;
          }};
}

Step resize(const QString& name, int width, int height) {
  return {QStringLiteral("%1 resized").arg(name), [=] {
            QWidget* w = window(name);
            if (!w) return false;
            w->resize(width, height);
            return true;
          }};
}

// Grows the window until the list or table `view` in it shows all its
// columns and rows, within the screen.
Step fit(const QString& name, const QString& view) {
  return {QStringLiteral("%1 fits %2").arg(name, view), [=] {
            QWidget* w = window(name);
            auto* v = named<QAbstractScrollArea>(view);
            if (!w || !v) return false;
            const QRect screen = w->screen()->availableGeometry();
            const int dx = v->horizontalScrollBar()->isVisible() && w->width() + 20 <= screen.width() ? 20 : 0;
            const int dy = v->verticalScrollBar()->isVisible() && w->height() + 20 <= screen.height() ? 20 : 0;
            if (dx == 0 && dy == 0) return true;
            w->resize(w->width() + dx, w->height() + dy);
            return false;
          }};
}

QStringList textsOf(QWidget* top);

// Waits until the control shows a pixel of `colour` (a lamp lit), or goes
// on after `ms` milliseconds saying that it did not.
Step waitLit(const QString& name, const QColor& colour, int ms) {
  auto clock = std::make_shared<QElapsedTimer>();
  return {QStringLiteral("%1 shows %2").arg(name, colour.name()), [=] {
            if (!clock->isValid()) clock->start();
            if (QWidget* w = named(name)) {
              const QImage image = w->grab().toImage();
              for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                  if (image.pixelColor(x, y) == colour) return true;
            }
            if (clock->elapsed() < ms) return false;
            say(QStringLiteral("%1 does not show %2; going on").arg(name, colour.name()));
            return true;
          }};
}

// Lists the shown windows and their controls (for writing a recipe).
Step surveyAll();

// Waits until a shown window shows `text` (in a caption, label, edit, list,
// status bar or screen).
Step waitShown(const QString& text) {
  return {QStringLiteral("\"%1\" shown").arg(text), [text] {
            for (QWidget* w : shownWindows())
              for (const QString& t : textsOf(w))
                if (t.contains(text)) return true;
            return false;
          }};
}

// Every text a window holds: captions, labels, edits, lists, status bars and
// the screens that paint their own text.
QStringList textsOf(QWidget* top) {
  QStringList texts{top->windowTitle()};
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top)) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) texts << vor::ui::textWithPrompts(e);
    if (auto* c = qobject_cast<QComboBox*>(w)) texts << c->currentText();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) texts << p->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(w)) texts << t->toPlainText();
    if (auto* s = qobject_cast<QStatusBar*>(w)) texts << s->currentMessage();
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
      const QAbstractItemModel* m = v->model();
      if (!m) continue;
      std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
        for (int r = 0; r < m->rowCount(parent); ++r)
          for (int c = 0; c < m->columnCount(parent); ++c) {
            const QModelIndex i = m->index(r, c, parent);
            texts << i.data().toString();
            if (c == 0) rows(i);
          }
      };
      rows(QModelIndex());
    }
    if (auto* shown = dynamic_cast<vor::windows::ShownText*>(w)) texts << QString::fromStdString(shown->shownText());
  }
  return texts;
}

// What the cut-text check does not see: a list's column whose texts run past
// the list's edge, and tab captions.
QStringList cutColumns(QWidget* top) {
  QStringList cut;
  for (auto* view : top->findChildren<QTreeView*>()) {
    if (!view->isVisibleTo(top) || !view->model()) continue;
    QHeaderView* header = view->header();
    for (int c = 0; c < header->count(); ++c) {
      if (header->isSectionHidden(c) || header->sectionSize(c) == 0) continue;
      const int needed = std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c), header->sectionSizeHint(c));
      // A column narrower than its texts is the cut-text check's.
      if (header->sectionSize(c) >= needed && header->sectionViewportPosition(c) + needed > view->viewport()->width())
        cut << QStringLiteral("%1: column \"%2\" runs past the list's edge")
                   .arg(view->objectName(), view->model()->headerData(c, Qt::Horizontal).toString());
    }
  }
  // (A tab bar of a class of its own draws its captions its own way.)
  for (auto* bar : top->findChildren<QTabBar*>()) {
    if (!bar->isVisibleTo(top) || typeid(*bar) != typeid(QTabBar)) continue;
    for (int t = 0; t < bar->count(); ++t) {
      int needed = bar->fontMetrics().horizontalAdvance(QString(bar->tabText(t)).remove(QLatin1Char('&'))) +
                   bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
      if (!bar->tabIcon(t).isNull()) needed += bar->iconSize().width() + 4;
      if (bar->tabRect(t).width() < needed)
        cut << QStringLiteral("%1: tab \"%2\"").arg(bar->objectName(), bar->tabText(t));
    }
  }
  return cut;
}

// Writes the picture of `top` and says what a reader of it would find amiss.
bool writePicture(QWidget* top, const QString& file) {
  const QImage image = top->grab().toImage();
  QDir().mkpath(QFileInfo(file).absolutePath());
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit()) {
    say(QStringLiteral("cannot write %1").arg(file));
    return false;
  }
  const QString name = QFileInfo(file).fileName();
  for (const std::string& cut : vor::testsupport::CutTexts(top)) {
    // A control that lies wholly outside what the window shows is not in
    // the picture.
    const QString text = QString::fromStdString(cut);
    const QWidget* w = top->findChild<QWidget*>(text.left(text.indexOf(QLatin1String(": "))));
    if (w && w->visibleRegion().isEmpty()) continue;
    say(QStringLiteral("%1: cut text %2").arg(name, text));
  }
  for (const QString& cut : cutColumns(top)) say(QStringLiteral("%1: cut %2").arg(name, cut));
  for (const QString& text : textsOf(top))
    if (text.contains(QLatin1String("/tmp/")) || text.contains(QLatin1String("vortest")))
      say(QStringLiteral("%1: scratch path in \"%2\"").arg(name, text.left(200)));
  say(QStringLiteral("%1: %2x%3 written").arg(name).arg(image.width()).arg(image.height()));
  return true;
}

Step shoot(const QString& name) {
  return {QStringLiteral("picture of %1").arg(name), [name] {
            QWidget* w = window(name);
            if (!w) return false;
            return writePicture(w, qEnvironmentVariable("VOR_PICTURE_OUT"));
          }};
}

// Lists a window's controls: class, object name, what it shows.
void survey(QWidget* top, int n) {
  say(QStringLiteral("window %1: %2 %3 \"%4\" %5x%6")
          .arg(QString::number(n), QLatin1String(top->metaObject()->className()), top->objectName(),
               top->windowTitle(), QString::number(top->width()), QString::number(top->height())));
  for (QObject* o : top->findChildren<QObject*>()) {
    auto* w = qobject_cast<QWidget*>(o);
    auto* a = qobject_cast<QAction*>(o);
    if (a && !a->objectName().isEmpty()) {
      say(QStringLiteral("  action %1 \"%2\"").arg(a->objectName(), a->text()));
      continue;
    }
    if (!w || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) shown = vor::ui::textWithPrompts(e);
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) shown = p->toPlainText().right(600);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      shown = c->currentText();
      QStringList items;
      for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
      if (!items.isEmpty()) shown += QStringLiteral("\" of \"") + items.join(QStringLiteral("|"));
    }
    say(QStringLiteral("  %1 %2 \"%3\"%4%5")
            .arg(QLatin1String(w->metaObject()->className()), w->objectName(),
                 qobject_cast<QPlainTextEdit*>(w) ? shown : shown.left(60),
                 w->isVisibleTo(top) ? QString() : QStringLiteral(" hidden"),
                 w->isEnabled() ? QString() : QStringLiteral(" disabled")));
  }
}

std::vector<Recipe> recipes();

Step surveyAll() {
  return {QStringLiteral("survey"), [] {
            int n = 0;
            for (QWidget* w : shownWindows()) {
              survey(w, ++n);
              writePicture(w, qEnvironmentVariable("VOR_PICTURE_OUT") + QStringLiteral("-%1.png").arg(n));
            }
            return true;
          }};
}

// Plays a recipe's steps, a tick every 100 ms; gives up on a step that is not
// done within 60 s.
class Player : public QObject {
 public:
  explicit Player(QString picture, std::vector<Step> steps) : picture_(std::move(picture)), steps_(std::move(steps)) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &Player::tick);
    timer_.start();
    clock_.start();
  }

 private:
  void tick() {
    if (busy_) return;
    busy_ = true;
    while (next_ < steps_.size() && steps_[next_].done()) {
      say(QStringLiteral("%1: %2").arg(picture_, steps_[next_].what));
      ++next_;
      clock_.restart();
    }
    busy_ = false;
    if (next_ == steps_.size()) {
      timer_.stop();
      say(QStringLiteral("%1: done").arg(picture_));
      return;
    }
    if (clock_.elapsed() > 60000) {
      timer_.stop();
      say(QStringLiteral("%1: gave up waiting for: %2").arg(picture_, steps_[next_].what));
      surveyAll().done();
    }
  }

  QString picture_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool busy_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
};

QObject* start() {
  const QString picture = qEnvironmentVariable("VOR_PICTURE");
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  if (picture == QLatin1String("survey:") + program) {
    std::vector<Step> steps{pause(qEnvironmentVariableIntValue("VOR_PICTURE_WAIT") * 1000 + 3000), surveyAll()};
    return new Player(picture, std::move(steps));
  }
  for (const Recipe& r : recipes())
    if (picture == QLatin1String(r.picture) && program == QLatin1String(r.program)) return new Player(picture, r.steps());
  return nullptr;
}

}  // namespace

class PictureTaker : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "picture_taker.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare(QLatin1String("vorpictures"), Qt::CaseInsensitive) != 0) return nullptr;
    QObject* player = start();
    // Qt wants an object for a plugin it loaded; one that plays nothing.
    return player ? player : new QObject;
  }
};

namespace {

// A lamp lit green.
const QColor kLitGreen(0, 255, 0);

// The pictures of the guide: name (without .png), program, steps.
std::vector<Recipe> recipes() {
  // The configurator on the install's shared database.
  auto malvor = [] {
    return std::vector<Step>{waitWindow("frmDataBaseSelection"), click("frmDataBaseSelection/cmdOK"), waitWindow("frmMalvordata"),
                             waitShown("Lyr2 Station 2")};
  };
  auto join = [](std::vector<Step> a, std::vector<Step> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  return {
      {"ostran_main", "Ostran",
       [] {
         return std::vector<Step>{waitWindow("MDIMain"), waitShown("File Transfer 1"), fit("MDIMain", "ListView1"),
                                  pause(500), shoot("MDIMain")};
       }},
      {"malvor_devices", "Malvor",
       [=] { return join(malvor(), {fit("frmMalvordata", "ListView1"), pause(500), shoot("frmMalvordata")}); }},
      {"device_editor", "Malvor",
       [=] {
         return join(malvor(), {click("cmdAdd"), waitWindow("frmAddEdit"), setText("combDeviceType", "Lyr-2"),
                                setText("txtDeviceTitle", "Lyr2 Station 3"), setText("txtNem_ID_Name", "DEMO-NEM"),
                                setText("txtPortNumber", "50442"), setText("txtWS_ID", "WS1"),
                                pause(500), shoot("frmAddEdit")});
       }},
      {"lyr2-wire", "Lyr2",
       [] {
         return std::vector<Step>{waitWindow("frmMain"), waitShown("ALL UNITS NORMAL"), pause(1500),
                                  waitLit("GreenLite", kLitGreen, 10000), shoot("frmMain")};
       }},
      // The executive starts the station, as an operator does: the station
      // learns from it that the user is an engineer (the graphic panel).
      {"lyr2-quarter", "Ostran",
       [] {
         return std::vector<Step>{waitWindow("MDIMain"), waitShown("Lyr2 Station 2"),
                                  clickRow("ListView1", "Lyr2 Station 2"), pause(500), click("cmdButton_0")};
       }},
      {"lyr2-quarter", "Lyr2",
       [] {
         return std::vector<Step>{waitWindow("frmMain"),
                                  waitShown("ALL UNITS NORMAL"),
                                  trigger("mnuQuarterScreen"),
                                  pause(500),
                                  setText("LeftToolbar", "Operator"),
                                  setText("RightToolbar", "Graphic"),
                                  pause(1500),
                                  waitLit("GreenLite", kLitGreen, 10000),
                                  shoot("frmMain")};
       }},
      {"lyr1-wire", "Lyr1",
       [] {
         return std::vector<Step>{waitWindow("frmLyr1"), waitShown("SYSTEM READY"), pause(6000),
                                  waitLit("GreenLite", kLitGreen, 10000), shoot("frmLyr1")};
       }},
      {"brimso", "Brimso",
       [] {
         return std::vector<Step>{waitWindow("CTolvaneDlg"), waitShown("DEMO-NEM READY"), pause(1000),
                                  type("CVorRichEdit", "STATUS\n"), waitShown("LINE RECEIVED"), pause(10000),
                                  shoot("CTolvaneDlg")};
       }},
      {"tolvane", "Tolvane",
       [] {
         return std::vector<Step>{waitWindow("CTolvaneDlg"), waitShown("LOG TYPER 1 READY"), pause(11000),
                                  shoot("CTolvaneDlg")};
       }},
      {"pemblow_main", "Pemblow",
       [] {
         const QString folder = qEnvironmentVariable("VOR_PICTURE_FOLDER") + QLatin1Char('/');
         return std::vector<Step>{waitWindow("frmAdvanced"),
                                  pause(1000),
                                  trigger("mnuFTMain"),
                                  waitWindow("frmFileTransfer"),
                                  setText("cbVolume", "D00001"),
                                  setText("cbFileName", "HELLO.PW"),
                                  setText("cbNTPath", folder),
                                  setText("cbNTFile", "HELLO.TXT"),
                                  click("cmdReceive"),
                                  waitShown("Receive successful!"),
                                  waitShown("terminating"),
                                  pause(500),
                                  shoot("frmFileTransfer")};
       }},
      {"drovik_serial_open", "Drovik",
       [] {
         return std::vector<Step>{waitWindow("CDrovikDlg"), pause(3000), trigger("cmd32799"), waitShown("COM Port Settings for COM3"), pause(1000),
                                  writePeer("\r\nNem Utility Menu\r\n"), waitShown("Utility Menu"), pause(1000),
                                  shoot("CDrovikDlg")};
       }},
      {"harrox-main", "Harrox",
       [] {
         return std::vector<Step>{waitWindow("frmHarrox"), resize("frmHarrox", 760, 330), trigger("mnuReRun"),
                                  waitShown("Upgrade done."), pause(1000), shoot("frmHarrox")};
       }},
      {"nissel", "Nissel",
       [] {
         return std::vector<Step>{waitWindow("frmViewer"), resize("frmViewer", 960, 560), waitShown("Start Address"),
                                  fit("frmViewer", "Viewer"), pause(1000), shoot("frmViewer")};
       }},
      {"quorrel_core", "Quorrel",
       [] {
         return std::vector<Step>{waitWindow("LPForm"), waitShown("LINE PRINTER 1 READY"), pause(11000),
                                  shoot("LPForm")};
       }},
  };
}

}  // namespace

#include "picture_taker.moc"
