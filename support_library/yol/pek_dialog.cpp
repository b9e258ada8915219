/*
 * Shows a text in a dialog with its characters coloured by whether a conversion library loaded at
 * run time accepts them, and hands back either the accepted characters or the whole input. Create
 * and DoModal store the input, build the window from a template with makeWindow and then call
 * OnCreate, which needs that window to place the coloured text in. OnCreate fills flags_ for
 * painting and validText_ for the result. OnOK and OnCancel deliver through resultTarget_, which
 * DoModal points at the caller's string while its dialog runs.
 */
#include <dlfcn.h>

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <mutex>

#include "outside/yol_rc/yol_rc.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/include/yol_pek.h"
#include "support_library/yol/providers.h"
#include "support_library/yol/text.h"

namespace vor::yol::pek_dialog {

constexpr char kProviderFile[] = "libpek_i18n.so";
// Characters past this count are not converted: they keep flag 0 and stay out of validText_. Of
// 1100 characters, the last 76 are absent from the OK result.
constexpr std::size_t kCheckedChars = 1024;
constexpr std::size_t kPaintedChars = 255;
// Colour values as the platform writes them (0x00BBGGRR).
constexpr QRgb kValidColour = qRgb(0x00, 0x00, 0xFF);    // 0x00FF0000
// qRgb takes red, green, blue, while the platform's form has red in the low byte: 0x000000FF
// therefore becomes qRgb(0xFF, 0, 0).
constexpr QRgb kInvalidColour = qRgb(0xFF, 0x00, 0x00);  // 0x000000FF
// Serves both as the id of the OK button in the template and as the value DoModal returns for it.
constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;

using GetContextFn = int (*)(std::uint32_t*);
using ConvertCharFn = int (*)(std::uint32_t, const char16_t*, int, char*, int, const char*, int*);

// The provider, loaded by the first dialog that needs it and kept; tried
// again by the next dialog while it cannot be loaded.
struct Provider {
  // In loadedProvider a null here means that nothing is loaded yet, so both pointers must be set
  // together or not at all.
  GetContextFn getContext = nullptr;
  ConvertCharFn convertChar = nullptr;
};

std::mutex providerMutex;
Provider loadedProvider;

// Copies the two entry points out under the lock, so the caller can use them without holding it. A
// failure leaves loadedProvider empty, which is what makes the next dialog try again. After
// success the module is not unloaded, as the stored pointers lead into it.
bool loadProvider(Provider& out, std::string& why) {
  auto& loaded = loadedProvider;
  std::lock_guard lk(providerMutex);
  if (loaded.getContext == nullptr) {
    // The qualification is needed: the plain name would find this function, which hides the outer
    // one.
    void* module = vor::yol::loadProvider(kProviderFile, &why);
    if (module == nullptr) return false;
    Provider p;
    p.getContext = reinterpret_cast<GetContextFn>(::dlsym(module, "PekI18nGetContext"));
    p.convertChar = reinterpret_cast<ConvertCharFn>(::dlsym(module, "PekI18nConvertChar"));
    if (p.getContext == nullptr || p.convertChar == nullptr) {
      why = std::string(kProviderFile) + " lacks PekI18nGetContext or PekI18nConvertChar";
      vor::yol::unloadProvider(module);
      return false;
    }
    loaded = p;
  }
  out = loaded;
  return true;
}

// The static text control that paints each character in the colour of its
// flag.
class ColouredText : public QLabel {
 public:
  // The flags are borrowed, so the vector must outlive this widget.
  ColouredText(const QString& text, const std::vector<unsigned char>* flags, QWidget* parent)
      : QLabel(text, parent), flags_(flags) {}

 protected:
  // Replaces the label's own painting, so nothing wraps: characters go on one line, each starting
  // where the width of the one before it ends.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QString shown = text();
    int x = 0;
    for (qsizetype i = 0; i < shown.size() && static_cast<std::size_t>(i) < flags_->size() &&
                          static_cast<std::size_t>(i) < kPaintedChars;
         ++i) {
      painter.setPen(QColor((*flags_)[static_cast<std::size_t>(i)] == 1 ? kValidColour : kInvalidColour));
      const QString one(shown[i]);
      const int width = metrics.horizontalAdvance(one);
      painter.drawText(QRect(x, 0, width, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, one);
      x += width;
    }
  }

 private:
  const std::vector<unsigned char>* flags_;
};

// Pixels of dialog units in the dialog's font.
struct Units {
  int baseX, baseY;
  // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
  // With a base of 7 by 16 pixels, x(100) is 175 and y(40) is 80; fractions are dropped.
  int x(int du) const { return du * baseX / 4; }
  int y(int du) const { return du * baseY / 8; }
};

}  // namespace vor::yol::pek_dialog

namespace vor::yol {

// Clears the stored pointers without closing the module; a dialog already past OnCreate no longer
// needs them.
void forgetPekProviderForTests() {
  std::lock_guard lk(pek_dialog::providerMutex);
  pek_dialog::loadedProvider = {};
}

}  // namespace vor::yol

// The dialog window: its buttons, Escape and closing go to the owner's
// OnOK and OnCancel.
struct YolCPekErrDlg::Window {
  class Dialog : public QDialog {
   public:
    Dialog(YolCPekErrDlg& owner, QWidget* parent) : QDialog(parent), owner_(owner) {}
    // The base version is not called: OnOK stores the result first and then ends the dialog
    // through done, which does not come back here.
    void accept() override { owner_.OnOK(); }
    void reject() override { owner_.OnCancel(); }

   private:
    YolCPekErrDlg& owner_;
  };
  // A Qt parent may delete the dialog before its owner does. The pointer then turns null and the
  // delete in ~Window does nothing.
  QPointer<Dialog> dialog;
  ~Window() { delete dialog.data(); }
};

// Outside DoModal the result goes to validText_ itself, so the buttons of a modeless dialog write
// to no caller's string.
YolCPekErrDlg::YolCPekErrDlg(QWidget* parent) : resultTarget_(&validText_), parent_(parent) {}
YolCPekErrDlg::YolCPekErrDlg() : YolCPekErrDlg(nullptr) {}
// Defined here because destroying window_ needs the complete Window type.
YolCPekErrDlg::~YolCPekErrDlg() = default;

bool YolCPekErrDlg::makeWindow(QWidget* parent) {
  using namespace vor::yol::pek_dialog;
  const auto layout = vor::yol_rc::loadDialog(vor::yol_rc::kDialogPekError);
  if (!layout) return false;
  window_ = std::make_unique<Window>();
  auto* dialog = new Window::Dialog(*this, parent);
  window_->dialog = dialog;
  dialog->setObjectName("YolCPekErrDlg");
  dialog->setWindowTitle(QString::fromStdU16String(std::u16string(layout->caption)));
  const QFontMetrics metrics(dialog->font());
  const Units units{std::max(1, metrics.averageCharWidth()), std::max(1, metrics.height())};
  dialog->setFixedSize(units.x(layout->width), units.y(layout->height));
  dialog->move(units.x(layout->x), units.y(layout->y));
  for (const auto& control : layout->controls) {
    const QString text = QString::fromStdU16String(std::u16string(control.text));
    const QRect place(units.x(control.x), units.y(control.y), units.x(control.width), units.y(control.height));
    QWidget* widget = nullptr;
    switch (control.kind) {
      case vor::yol_rc::ControlKind::DefaultPushButton:
      case vor::yol_rc::ControlKind::PushButton: {
        auto* button = new QPushButton(text, dialog);
        const bool isDefault = control.kind == vor::yol_rc::ControlKind::DefaultPushButton;
        button->setDefault(isDefault);
        button->setAutoDefault(isDefault);
        // The id is captured by value because the layout is gone once makeWindow returns. A button
        // with an id other than 1 cancels.
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog, id = control.id] { id == kResultOk ? dialog->accept() : dialog->reject(); });
        widget = button;
        break;
      }
      case vor::yol_rc::ControlKind::StaticText: widget = new QLabel(text, dialog); break;
      case vor::yol_rc::ControlKind::Icon: {
        const auto xpm = vor::yol_rc::loadIconXpm(control.icon);
        auto* label = new QLabel(dialog);
        if (!xpm.empty()) label->setPixmap(QPixmap(xpm.data()));
        label->setObjectName(QStringLiteral("icon%1").arg(control.icon));
        label->adjustSize();
        label->move(place.topLeft());
        // Skips the sizing below: an icon takes only its top left corner from the template and
        // keeps the size of its pixmap.
        continue;
      }
    }
    widget->setObjectName(QString::number(control.id));
    widget->setGeometry(place);
    // The template's font is not on this system: a text that came out
    // wider in ours keeps its full width.
    if (control.kind == vor::yol_rc::ControlKind::StaticText)
      widget->resize(std::max(place.width(), widget->sizeHint().width()), place.height());
  }
  return true;
}

int YolCPekErrDlg::OnCreate(void*) {
  using namespace vor::yol::pek_dialog;
  if (!window_ || !window_->dialog) return -1;
  Provider provider;
  std::string why;
  if (!loadProvider(provider, why)) {
    vor::yol::Frame::get().logOwn(YOL_E_PEK_PROVIDER, {u"YolCPekErrDlg::OnCreate", vor::yol::fromUtf8(why)});
    return -1;
  }
  std::uint32_t context = 0;
  provider.getContext(&context);
  // One flag per UTF-16 unit of the input. If the provider refuses the middle one of three
  // characters, the flags become 1, 0, 1 and validText_ holds the first and third.
  flags_.assign(inputText_.size(), 0);
  std::u16string valid;
  const std::size_t checked = std::min(inputText_.size(), kCheckedChars);
  for (std::size_t i = 0; i < checked; ++i) {
    char byte = 0;
    int usedDefault = 0;
    if (provider.convertChar(context, &inputText_[i], 1, &byte, 1, nullptr, &usedDefault) != 0) {
      valid += inputText_[i];
      flags_[i] = 1;
    }
  }
  validText_ = std::move(valid);
  auto* control = new ColouredText(QString::fromStdU16String(inputText_), &flags_, window_->dialog.data());
  control->setObjectName("pekText");
  // QRect's corners are inclusive, hence the -1: the control spans 80 to 299 and 50 to 69, which
  // is 220 by 20 pixels.
  control->setGeometry(QRect(QPoint(80, 50), QPoint(300 - 1, 70 - 1)));
  control->setVisible(true);
  textControl_ = control;
  return 0;
}

YOL_BOOL YolCPekErrDlg::Create(QWidget* parent, const std::u16string* text) {
  if (text == nullptr) return YOL_FALSE;
  inputText_ = *text;
  parent_ = parent;
  // Dropping the window deletes its child controls too, so textControl_ must be cleared with it.
  if (!makeWindow(parent) || OnCreate(nullptr) != 0) {
    window_.reset();
    textControl_ = nullptr;
    return YOL_FALSE;
  }
  window_->dialog->setModal(false);
  window_->dialog->show();
  return YOL_TRUE;
}

// Returns 1 for OK, 2 for cancel and -1 when an argument is null or the dialog cannot be built;
// with -1 the outcome is left as it was.
int YolCPekErrDlg::DoModal(const std::u16string* text, std::u16string* outcome) {
  if (text == nullptr || outcome == nullptr) return -1;
  inputText_ = *text;
  resultTarget_ = outcome;
  if (!makeWindow(parent_) || OnCreate(nullptr) != 0) {
    window_.reset();
    textControl_ = nullptr;
    return -1;
  }
  const int result = window_->dialog->exec();
  window_.reset();
  resultTarget_ = &validText_;  // the caller's text is theirs again
  textControl_ = nullptr;
  return result;
}

void YolCPekErrDlg::OnOK() {
  *resultTarget_ = validText_;
  if (window_ && window_->dialog) window_->dialog->done(vor::yol::pek_dialog::kResultOk);
}

// Cancelling gives back the input unfiltered, including the refused characters.
void YolCPekErrDlg::OnCancel() {
  validText_ = inputText_;
  *resultTarget_ = inputText_;
  if (window_ && window_->dialog) window_->dialog->done(vor::yol::pek_dialog::kResultCancel);
}
