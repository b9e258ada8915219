/*
 * Translates values and errors to and from D-Bus messages, and builds the bus names of servers and
 * processes. A value whose type D-Bus can carry goes as that type; the others go as a structure
 * "(iv)" of a tag and a payload, written by taggedValue and read by decodeTagged. encodeList and
 * decodeList apply encode and decode to a whole argument list, and decoding refuses unknown types
 * instead of converting them. errorReply and decodeError are a pair as well: the order in which
 * one writes the arguments is the order the other reads.
 */
#include "platform/bus/wire.h"

#include "platform/values/errors.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QStringList>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace vor::bus::wire {
namespace {

// These numbers are the format on the bus, so both processes must agree on them, and changing one
// breaks a peer that still has the old value. Integer, Long, Double, Byte and byte arrays need no
// tag, as D-Bus has types for them.
constexpr std::int32_t kTagEmpty = 0;
constexpr std::int32_t kTagNull = 1;
constexpr std::int32_t kTagSingle = 4;
constexpr std::int32_t kTagCurrency = 6;
constexpr std::int32_t kTagDate = 7;
constexpr std::int32_t kTagText = 8;

// The order of tag and payload gives the signature "(iv)", which decode compares literally before
// it reads the structure.
QVariant taggedValue(std::int32_t tag, const QVariant& payload) {
  QDBusArgument arg;
  arg.beginStructure();
  arg << tag << QDBusVariant(payload);
  arg.endStructure();
  return QVariant::fromValue(arg);
}

// A plain "s" must be valid UTF-8 without NUL characters: the bus refuses
// anything else, and the D-Bus library ends the process on an attempt. The
// text as a QString when it can go as one.
std::optional<QString> plainText(const std::string& s) {
  // A NUL is valid UTF-8 and would survive the round trip below, so it needs a test of its own.
  if (s.find('\0') != std::string::npos) return std::nullopt;
  QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  // Decoding replaces what is not UTF-8; encoding again shows it.
  const QByteArray utf8 = q.toUtf8();
  // A lone byte 0xFF decodes to the replacement character, which encodes to three bytes, so the
  // sizes differ. Comparing sizes first also keeps memcmp within both buffers.
  if (utf8.size() != static_cast<qsizetype>(s.size()) || std::memcmp(utf8.constData(), s.data(), s.size()) != 0)
    return std::nullopt;
  return q;
}

QVariant encodeVariant(const values::Variant& v) {
  using values::VarType;
  switch (v.type()) {
    // Empty and Null have no content, but a D-Bus variant must hold something, so a 0 fills the
    // place. decodeTagged does not look at it.
    case VarType::Empty: return taggedValue(kTagEmpty, QVariant::fromValue(qint32(0)));
    case VarType::Null: return taggedValue(kTagNull, QVariant::fromValue(qint32(0)));
    case VarType::Integer: return QVariant::fromValue(qint16(v.get<std::int16_t>()));
    case VarType::Long: return QVariant::fromValue(qint32(v.get<std::int32_t>()));
    // D-Bus has no 32-bit float. The value travels as a double, which holds any float exactly, and
    // the tag lets the other side make a Single of it again.
    case VarType::Single: return taggedValue(kTagSingle, QVariant::fromValue(double(v.get<float>())));
    case VarType::Double: return QVariant::fromValue(v.get<double>());
    case VarType::Currency:
      // The scaled whole number is sent, not the amount, so no digit is lost: 1.5 goes as 15000.
      return taggedValue(kTagCurrency, QVariant::fromValue(qlonglong(v.get<values::CurrencyValue>().scaled)));
    case VarType::Date: return taggedValue(kTagDate, QVariant::fromValue(v.get<values::DateValue>().oleDate));
    case VarType::String: {
      const auto& s = v.get<std::string>();
      if (auto q = plainText(s)) return QVariant::fromValue(std::move(*q));
      // A text that cannot go as "s", such as one with a NUL inside, goes as its raw bytes.
      // Without the tag it would arrive as a byte array.
      return taggedValue(kTagText, QVariant::fromValue(QByteArray(s.data(), qsizetype(s.size()))));
    }
    // Sent as a 16-bit -1 or 0, so a Boolean arrives as an Integer: True becomes Integer -1, which
    // toBool still reads as true.
    case VarType::Boolean: return QVariant::fromValue(qint16(v.get<bool>() ? -1 : 0));
    case VarType::Byte: return QVariant::fromValue(uchar(v.get<std::uint8_t>()));
    case VarType::ByteArray: {
      const auto& b = v.get<values::Bytes>();
      return QVariant::fromValue(QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())));
    }
  }
  return taggedValue(kTagEmpty, QVariant::fromValue(qint32(0)));
}

Error badValue(const std::string& detail) { return Error::typeMismatch("argument on the bus: " + detail); }

template <class T>
T payloadAs(const QVariant& payload, std::int32_t tag) {
  // The type must match exactly, because QVariant would otherwise convert by itself: a text "x"
  // under the date tag would quietly become 0.
  if (payload.metaType() != QMetaType::fromType<T>())
    throw badValue(fmt::format("tag {} with a payload of D-Bus type '{}'", tag, payload.metaType().name()));
  return payload.value<T>();
}

Value decodeTagged(const QDBusArgument& arg) {
  std::int32_t tag = 0;
  QDBusVariant payloadHolder;
  // The fields must be read in the order taggedValue writes them. The caller has already checked
  // the signature, so the tag and the variant are there.
  arg.beginStructure();
  arg >> tag >> payloadHolder;
  arg.endStructure();
  const QVariant payload = payloadHolder.variant();
  switch (tag) {
    case kTagEmpty: return Value();
    case kTagNull: return Value(values::Variant::null());
    case kTagMissing: return Value::missing();
    case kTagSingle: return Value(static_cast<float>(payloadAs<double>(payload, tag)));
    case kTagCurrency: {
      // A 32-bit payload is accepted besides the 64-bit one that encodeVariant sends. The number
      // means ten-thousandths in both.
      if (payload.metaType() == QMetaType::fromType<qint32>()) return Value(values::CurrencyValue{payload.value<qint32>()});
      return Value(values::CurrencyValue{payloadAs<qlonglong>(payload, tag)});
    }
    case kTagDate: return Value(values::Variant::date(payloadAs<double>(payload, tag)));
    case kTagText: {
      const QByteArray b = payloadAs<QByteArray>(payload, tag);
      return Value(std::string(b.constData(), size_t(b.size())));
    }
    default: throw badValue(fmt::format("unknown type tag {}", tag));
  }
}

QString typeName(const QVariant& v) {
  // For a container the metatype would only name the Qt class; the signature, such as "a{sv}",
  // tells the reader of the message what was sent.
  if (v.metaType() == QMetaType::fromType<QDBusArgument>()) return v.value<QDBusArgument>().currentSignature();
  return QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "invalid");
}

}  // namespace

QVariant encode(const Value& v) {
  // A left-out argument is sent as a value of its own, so that the arguments after it keep their
  // positions and the server can tell it from Empty.
  if (v.isMissing()) return taggedValue(kTagMissing, QVariant::fromValue(qint32(kMissingPayload)));
  if (v.isStrings()) {
    QStringList list;
    list.reserve(qsizetype(v.strings().size()));
    for (const auto& s : v.strings()) list << QString::fromUtf8(s.data(), qsizetype(s.size()));
    return QVariant::fromValue(list);
  }
  return encodeVariant(v.variant());
}

Value decode(const QVariant& c) {
  // Types are compared for identity, with no conversion. Unsigned and 64-bit numbers, object paths
  // and nested variants match no case and end at the throw, even when the value itself would fit.
  const QMetaType t = c.metaType();
  if (t == QMetaType::fromType<QString>()) return Value(toStd(c.value<QString>()));
  if (t == QMetaType::fromType<qint32>()) return Value(std::int32_t(c.value<qint32>()));
  if (t == QMetaType::fromType<qint16>()) return Value(std::int16_t(c.value<qint16>()));
  if (t == QMetaType::fromType<uchar>()) return Value(std::uint8_t(c.value<uchar>()));
  if (t == QMetaType::fromType<double>()) return Value(c.value<double>());
  // A plain D-Bus Boolean is not what the suite sends, but a hand-made call
  // may pass one; it means what it says.
  if (t == QMetaType::fromType<bool>()) return Value(c.value<bool>());
  if (t == QMetaType::fromType<QByteArray>()) {
    const QByteArray b = c.value<QByteArray>();
    return Value(values::Bytes(b.begin(), b.end()));
  }
  if (t == QMetaType::fromType<QStringList>()) {
    Strings out;
    for (const auto& s : c.value<QStringList>()) out.push_back(toStd(s));
    return Value(std::move(out));
  }
  if (t == QMetaType::fromType<QDBusArgument>()) {
    const QDBusArgument arg = c.value<QDBusArgument>();
    // Any other structure or container, "(ii)" or "a{sv}" for example, falls through to the error,
    // which names its signature.
    if (arg.currentSignature() == QLatin1String("(iv)")) return decodeTagged(arg);
  }
  throw badValue("D-Bus type '" + toStd(typeName(c)) + "' carries no Variant");
}

// A QVariantList goes on the bus as "av", each item in a variant of its own
// type, written straight into the message; a QDBusArgument would first be
// written into a message of its own and copied over.
QVariant encodeList(const std::vector<Value>& values) {
  QVariantList list;
  list.reserve(qsizetype(values.size()));
  for (const auto& v : values) list.push_back(encode(v));
  return QVariant::fromValue(std::move(list));
}

std::vector<Value> decodeList(const QVariant& av, const char* what) {
  auto decodeItem = [&](const QVariant& item, int index) {
    try {
      return decode(item);
    } catch (const Error& e) {
      // Kind, number and text stay as they were, so the caller sees the same error; only the
      // detail gains the position, counted from 1: the item at index 0 is reported as 1.
      throw Error(e.kind(), e.number(), e.text(), fmt::format("{} {}: {}", what, index + 1, e.detail()));
    }
  };
  // A list that has not been on the bus yet.
  if (av.metaType() == QMetaType::fromType<QVariantList>()) {
    std::vector<Value> out;
    int index = 0;
    for (const QVariant& item : av.value<QVariantList>()) out.push_back(decodeItem(item, index++));
    return out;
  }
  if (av.metaType() != QMetaType::fromType<QDBusArgument>() ||
      av.value<QDBusArgument>().currentSignature() != QLatin1String("av"))
    throw Error::typeMismatch(fmt::format("{}: expected an array of variants (av), got '{}'", what, toStd(typeName(av))));
  // The signature was checked above, so reading as an array of variants is sound from here on. An
  // empty array gives an empty result.
  const QDBusArgument arg = av.value<QDBusArgument>();
  std::vector<Value> out;
  arg.beginArray();
  int index = 0;
  while (!arg.atEnd()) {
    QDBusVariant v;
    // Takes off the one variant that wraps each item. If another is inside, decode gets a
    // QDBusVariant and refuses it.
    arg >> v;
    out.push_back(decodeItem(v.variant(), index++));
  }
  arg.endArray();
  return out;
}

QDBusMessage errorReply(const QDBusMessage& call, const Error& e) {
  QDBusMessage reply = call.createErrorReply(kErrorPrefix + QString::fromLatin1(Error::kindName(e.kind()).data()),
                                             QString::fromStdString(e.text()));
  // On the bus the error text is the first argument, so the number becomes the second and the
  // detail the third, which is where decodeError looks for them.
  reply << qint32(e.number()) << QString::fromStdString(e.detail());
  return reply;
}

// decodeError does not single these names out and would return a general automation error, so a
// caller that treats silence differently must ask here first.
bool isNoAnswer(const QDBusMessage& reply) {
  const QString n = reply.errorName();
  return n == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
         n == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
         n == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

Error decodeError(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  const std::string text = toStd(reply.errorMessage());
  if (name.startsWith(kErrorPrefix)) {
    const auto kind = Error::kindFromName(toStd(name.mid(kErrorPrefix.size())));
    const QVariantList args = reply.arguments();
    // args[0] is the error text. An unknown kind or a missing number is no failure: the reply is
    // then read below like one from any other sender. A missing detail just stays empty.
    if (kind && args.size() >= 2 && args[1].metaType() == QMetaType::fromType<qint32>()) {
      std::string detail;
      if (args.size() >= 3 && args[2].metaType() == QMetaType::fromType<QString>()) detail = toStd(args[2].toString());
      return Error(*kind, args[1].value<qint32>(), text, std::move(detail));
    }
  }
  // The name is kept in the detail because several names share one error number below, and it is
  // what still tells them apart.
  const std::string detail = toStd(name) + ": " + text;
  if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
      name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
      name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
    return Error::serverUnavailable(detail);
  if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")) return Error::disconnected(detail);
  if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
      name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface"))
    return Error(ErrorKind::UnknownMember, errnum::kUnknownMember, std::string(values::standardErrorText(errnum::kUnknownMember)),
                 detail);
  if (name == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs")) return Error::typeMismatch(detail);
  // Whatever is not recognised, AccessDenied for example, still becomes an Error with a number, so
  // the caller always gets something it can report.
  return Error(ErrorKind::Server, errnum::kAutomationError, std::string(values::standardErrorText(errnum::kAutomationError)), detail);
}

std::string toStd(const QString& s) {
  const QByteArray u = s.toUtf8();
  // Built with the size, so a NUL inside the text does not cut it short.
  return std::string(u.constData(), size_t(u.size()));
}

QString sharedServerName(const QString& deliverable) { return kNamePrefix + deliverable; }

QString singleUseServerName(const QString& deliverable, qint64 pid) {
  // For process 4321 of bus_test_single the name ends in "bus_test_single.p4321". The "p" is
  // needed because no part of a well-known D-Bus name may begin with a digit; the process ID keeps
  // servers running side by side from claiming the same name.
  return kNamePrefix + deliverable + QStringLiteral(".p") + QString::number(pid);
}

QString processName(qint64 pid) { return kNamePrefix + QStringLiteral("proc.p") + QString::number(pid); }

}  // namespace vor::bus::wire
