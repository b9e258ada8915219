// What the clipboard offers, asked of its owner as one user action asks it.
//
// The X clipboard's data stays with its owner, another program: every
// question about it is a request to that owner, and the toolkit waits some
// seconds for an owner that does not answer (a stopped one) before it gives
// up. The toolkit asks again for each question: QMimeData::hasText() asks
// for the formats twice, text() twice more, so one right click or paste
// waited two or three times. An offer asks for the formats once; an owner
// that gave none is not asked again by that offer, and its text is read
// with a single request, only when the action pastes.
//
// An offer belongs to one action: it is made when the action starts and is
// not kept across the event loop, where the clipboard may change hands.
#pragma once

#include <QClipboard>
#include <QString>
#include <QStringList>

class QMimeData;

namespace vor::ui {

// Characters one paste may add to a box or pane, line ends included.
inline constexpr int kPasteCharacters = 64 * 1024;

class ClipboardOffer {
 public:
  // The clipboard's offer (with Selection, the selection's).
  explicit ClipboardOffer(QClipboard::Mode mode = QClipboard::Clipboard);
  // The offer of `data` (a paste's or a drop's data); null offers nothing.
  explicit ClipboardOffer(const QMimeData* data);

  // The formats offered, as QMimeData::formats() gives them ("application/
  // x-qt-image" among them when an image is offered).
  const QStringList& formats() const { return formats_; }
  // Whether text is offered (as QMimeData::hasText() answers it).
  bool hasText() const;
  // The text, read with one request: at most `characters` of it (UTF-16
  // units, a pair never split), all of it when `characters` is negative.
  // Empty when no text is offered or the owner gives none. The bound cuts
  // what the caller gets, not what is read: the X clipboard's owner sends
  // its whole text and the toolkit hands it over whole, decoded (a 20 MB
  // text is held as its bytes and as UTF-16 while it is read), and it is
  // cut once it is here.
  QString text(qsizetype characters) const;

 private:
  const QMimeData* data_ = nullptr;
  QStringList formats_;
};

}  // namespace vor::ui
