#include "platform/ui/clipboard_offer.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QVariant>

#include <algorithm>

namespace vor::ui {
namespace {

const QString kPlain = QStringLiteral("text/plain");
const QString kPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");
const QString kUriList = QStringLiteral("text/uri-list");

// One format's data, asked of `data` once. QMimeData's own getters may ask
// for several formats in turn, each a request to the clipboard's owner;
// its virtual retrieveData() is the one request.
struct OneRequest : QMimeData {
  static QVariant of(const QMimeData* data, const QString& format) {
    return (data->*(&OneRequest::retrieveData))(format, QMetaType::fromType<QString>());
  }
};

// At most `characters` of `text`, a surrogate pair kept whole or left out.
QString bounded(QString text, qsizetype characters) {
  if (characters < 0 || text.size() <= characters) return text;
  text.truncate(characters);
  if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
  return text;
}

// At most `characters` of the UTF-8 `bytes`: only their start is decoded
// (a UTF-16 unit takes at most three bytes, a pair four).
QString boundedUtf8(const QByteArray& bytes, qsizetype characters) {
  if (characters < 0) return QString::fromUtf8(bytes);
  const qsizetype enough = std::max<qsizetype>(characters, 4) * 4;
  return bounded(QString::fromUtf8(QByteArrayView(bytes).first(std::min(bytes.size(), enough))), characters);
}

}  // namespace

ClipboardOffer::ClipboardOffer(QClipboard::Mode mode) : ClipboardOffer(QGuiApplication::clipboard()->mimeData(mode)) {}

ClipboardOffer::ClipboardOffer(const QMimeData* data) : data_(data) {
  if (data_) formats_ = data_->formats();
}

bool ClipboardOffer::hasText() const { return formats_.contains(kPlain) || formats_.contains(kUriList); }

QString ClipboardOffer::text(qsizetype characters) const {
  const QString format = formats_.contains(kPlain) ? kPlain : formats_.contains(kPlainUtf8) ? kPlainUtf8 : QString();
  if (format.isEmpty()) return {};
  const QVariant value = OneRequest::of(data_, format);
  if (value.metaType() == QMetaType::fromType<QByteArray>()) return boundedUtf8(value.toByteArray(), characters);
  return bounded(value.toString(), characters);
}

}  // namespace vor::ui
