// How values, calls and errors look on the bus. Plain values travel as plain
// D-Bus types, so that gdbus and busctl can drive a server by hand:
//   String "s", Long "i", Integer "n", Byte "y", Double "d",
//   Boolean as the Integer -1/0, byte array "ay", string array "as".
// The rest travels as the tagged structure "(iv)": the runtime's type number
// and a payload:
//   (0, any) Empty       (1, any) Null          (10, any) Missing
//   (4, d)   Single      (6, x) Currency scaled by 10,000
//   (7, d)   Date as an OLE date
//   (8, ay)  String that is not valid UTF-8 or holds a NUL character, which
//            a plain "s" cannot carry; its bytes arrive unchanged.
// Every argument is wrapped in a D-Bus variant ("av").
#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <vector>

#include "platform/bus/error.h"
#include "platform/bus/value.h"

namespace vor::bus::wire {

inline const QString kNamePrefix = QStringLiteral("com.brakmoor.vor.");
inline const QString kDispatchInterface = QStringLiteral("com.brakmoor.vor.Dispatch");
inline const QString kFactoryInterface = QStringLiteral("com.brakmoor.vor.ClassFactory");
inline const QString kErrorPrefix = QStringLiteral("com.brakmoor.vor.Error.");
inline const QString kFactoryPath = QStringLiteral("/");
inline const QString kObjectsPath = QStringLiteral("/objects");

inline constexpr std::int32_t kTagMissing = 10;
// The payload of a Missing argument as the forms runtime passes it
// (DISP_E_PARAMNOTFOUND), for peers that look at it; ignored on the way in.
inline constexpr std::int32_t kMissingPayload = -2147352572;

// One value as the content of a D-Bus variant.
QVariant encode(const Value& v);
// The content of a D-Bus variant back into a value. Throws Error
// (BadArguments) for what no value can come from: other D-Bus types, unknown
// tags, wrong payloads.
Value decode(const QVariant& content);

// A list of values as "av" and back. `what` names the list in errors.
QVariant encodeList(const std::vector<Value>& values);
std::vector<Value> decodeList(const QVariant& av, const char* what);

// The error reply to `call` that carries `e`: name
// com.brakmoor.vor.Error.<Kind>, arguments (text, number, detail).
QDBusMessage errorReply(const QDBusMessage& call, const Error& e);
// The Error that an error reply stands for. Errors of other senders keep
// their meaning where there is one (a name without owner is an unavailable
// server); anything else becomes an automation error with the bus's text.
// A reply that tells no more than "no answer" (time-out, no reply) is not
// decided here: see isNoAnswer().
Error decodeError(const QDBusMessage& reply);
bool isNoAnswer(const QDBusMessage& reply);

// UTF-8 text of a QString.
std::string toStd(const QString& s);

// Bus names of the suite.
QString sharedServerName(const QString& deliverable);
QString singleUseServerName(const QString& deliverable, qint64 pid);
QString processName(qint64 pid);

}  // namespace vor::bus::wire
