// What the bus carries: strict conversions of values, the mapping of other
// senders' errors, and a server's answers to malformed calls.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "platform/bus/tests/bus_test_support.h"
#include "platform/bus/tests/test_classes.h"
#include "platform/bus/wire.h"

namespace vor::bus::testing {
namespace {

using values::Variant;

// The single checks pin results that must come back; the table after them pins the conversions
// that must throw, by error number only, so the wording of a message can change freely.
TEST(BusValueTest, ConversionsAreStrictAndNameTheirFault) {
  EXPECT_EQ(Value(std::int16_t(-1)).toLong(), -1);
  // Both halves are needed: truncation would give 2 and 3, rounding half up 3 and 4, and only half
  // to even gives 2 and 4.
  EXPECT_EQ(Value(2.5).toLong(), 2);  // half to even
  EXPECT_EQ(Value(3.5).toLong(), 4);
  EXPECT_EQ(Value().toLong(), 0);
  EXPECT_EQ(Value().toString(), "");
  EXPECT_TRUE(Value(std::int16_t(-1)).toBool());
  EXPECT_FALSE(Value(0).toBool());
  // Currency counts ten-thousandths in a whole number, so 15000 / 10000 reads as 1.5.
  EXPECT_EQ(Value(values::CurrencyValue{15000}).toDouble(), 1.5);
  struct Case {
    Value v;
    // Each row brings its own conversion; its result is dropped, since only the throw matters.
    std::function<void(const Value&)> convert;
    std::int32_t number;
  };
  // The first three rows fail on range: 40000 is over 32767, 256 is over 255, and 1e300 is stopped
  // before it is cast to 64 bits. The others fail on type, Null or Missing, whatever the number
  // would have been. The string array is refused by variant() and the plain text by strings(), so
  // both directions are covered.
  const Case cases[] = {
      {Value(40000), [](const Value& v) { v.toInteger(); }, errnum::kOverflow},
      {Value(256), [](const Value& v) { v.toByte(); }, errnum::kOverflow},
      {Value(1e300), [](const Value& v) { v.toLong(); }, errnum::kOverflow},
      {Value("12"), [](const Value& v) { v.toLong(); }, errnum::kTypeMismatch},
      {Value(12), [](const Value& v) { v.toString(); }, errnum::kTypeMismatch},
      {Value(Strings{"a"}), [](const Value& v) { v.toString(); }, errnum::kTypeMismatch},
      {Value("a"), [](const Value& v) { v.strings(); }, errnum::kTypeMismatch},
      {Value(Variant::null()), [](const Value& v) { v.toString(); }, errnum::kInvalidUseOfNull},
      {Value(Variant::null()), [](const Value& v) { v.toLong(); }, errnum::kInvalidUseOfNull},
      {Value::missing(), [](const Value& v) { v.toLong(); }, errnum::kArgumentNotOptional},
      {Value(values::Bytes{1}), [](const Value& v) { v.toBool(); }, errnum::kTypeMismatch},
  };
  for (const auto& c : cases) {
    try {
      c.convert(c.v);
      // Reached only when the conversion returned, which would otherwise pass unnoticed because
      // the check on the number sits in the catch.
      ADD_FAILURE() << describe(c.v) << " converted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number) << describe(c.v) << ": " << e.what();
    }
  }
}

TEST(BusWireTest, ErrorsOfOtherSendersKeepTheirMeaning) {
  ensureApp();
  // This call is never sent. It is there because an error reply is made from the call it answers.
  const QDBusMessage call = QDBusMessage::createMethodCall(":1.9", "/objects/1", wire::kDispatchInterface, "Invoke");
  struct Case {
    const char* name;
    ErrorKind kind;
    std::int32_t number;
  };
  // The last row begins like one of the suite's own errors but names no known kind and carries no
  // number, so decodeError must fall through to the general automation error, 440, instead of
  // failing on it.
  const Case cases[] = {
      {"org.freedesktop.DBus.Error.ServiceUnknown", ErrorKind::ServerUnavailable, 462},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", ErrorKind::ServerUnavailable, 462},
      {"org.freedesktop.DBus.Error.Disconnected", ErrorKind::ServerUnavailable, 462},
      {"org.freedesktop.DBus.Error.UnknownObject", ErrorKind::Disconnected, errnum::kDisconnected},
      {"org.freedesktop.DBus.Error.UnknownMethod", ErrorKind::UnknownMember, 438},
      {"org.freedesktop.DBus.Error.AccessDenied", ErrorKind::Server, 440},
      {"com.brakmoor.vor.Error.NoSuchKind", ErrorKind::Server, 440},
  };
  for (const auto& c : cases) {
    // The reply is built in memory with a name and a text but no error number, so the kind and
    // number must come from the name alone.
    Error e = wire::decodeError(call.createErrorReply(QString::fromLatin1(c.name), QStringLiteral("text")));
    EXPECT_EQ(e.kind(), c.kind) << c.name;
    EXPECT_EQ(e.number(), c.number) << c.name;
  }
  // A missing answer is tested apart because decodeError has no case for it: it would come out as
  // a plain 440.
  EXPECT_TRUE(wire::isNoAnswer(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NoReply"), "x")));
}

// Builds the "av" of a hand-made call from variants of any D-Bus type.
QVariant rawList(const QVariantList& items) {
  // Goes round wire::encode on purpose, so that a call can carry types which encode never
  // produces.
  QDBusArgument arg;
  // Naming the element type fixes the signature to "av" even when no item follows, as in the rows
  // that pass an empty list.
  arg.beginArray(QMetaType::fromType<QDBusVariant>());
  // Each item gets one variant around it. An item that is a QDBusVariant itself therefore arrives
  // as a variant within a variant.
  for (const auto& i : items) arg << QDBusVariant(i);
  arg.endArray();
  return QVariant::fromValue(arg);
}

// The callback writes the fields between begin and end, and so decides the signature: a number and
// a variant give "(iv)", the shape of a tagged value, while two numbers give "(ii)", which decode
// refuses.
QVariant rawStruct(std::function<void(QDBusArgument&)> fill) {
  QDBusArgument arg;
  arg.beginStructure();
  fill(arg);
  arg.endStructure();
  return QVariant::fromValue(arg);
}

using BusMalformedCallTest = LocalServerTest;

TEST_F(BusMalformedCallTest, BadInputGetsAClearErrorAndTheServerGoesOn) {
  // A live object is needed first: its server name and path address most rows, and it must still
  // answer at the end.
  Object o = create();
  auto message = [&](const QString& path, const QString& iface, const QString& member, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(o.serverName(), path, iface, member);
    m.setArguments(args);
    return m;
  };
  const QString objectPath = o.path();
  const QString dispatch = wire::kDispatchInterface;
  // Travels as a{sv}, a container that is neither a list of texts nor a tagged structure.
  QVariantMap dict{{QStringLiteral("k"), 1}};
  struct Case {
    const char* what;
    QDBusMessage call;
    const char* errorName;
  };
  // The rows go from the outside in: the shape of the argument list, then single items, then tags,
  // then members, objects and the factory. Items are refused by type and not by value: 5 would fit
  // a Long, but as an unsigned or 64-bit number it has no case in decode. Tag 99 is unknown, and
  // tag 7, a date, wants a double.
  const Case cases[] = {
      {"Invoke with (ss)", message(objectPath, dispatch, "Invoke", {"Echo", "x"}), "com.brakmoor.vor.Error.BadArguments"},
      {"Invoke without arguments", message(objectPath, dispatch, "Invoke", {}), "com.brakmoor.vor.Error.BadArguments"},
      {"InvokeId with a text id", message(objectPath, dispatch, "InvokeId", {"1", rawList({1})}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"an unsigned argument", message(objectPath, dispatch, "Invoke", {"Echo", rawList({QVariant::fromValue(5u)})}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"a 64-bit argument", message(objectPath, dispatch, "Invoke", {"Echo", rawList({QVariant::fromValue(qint64(5))})}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"an object path argument",
       message(objectPath, dispatch, "Invoke", {"Echo", rawList({QVariant::fromValue(QDBusObjectPath("/x"))})}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"a dictionary argument", message(objectPath, dispatch, "Invoke", {"Echo", rawList({dict})}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"a variant in a variant",
       message(objectPath, dispatch, "Invoke", {"Echo", rawList({QVariant::fromValue(QDBusVariant(1))})}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"an unknown tag",
       message(objectPath, dispatch, "Invoke",
               {"Echo", rawList({rawStruct([](QDBusArgument& a) { a << qint32(99) << QDBusVariant(0); })})}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"a date tag with a text",
       message(objectPath, dispatch, "Invoke",
               {"Echo", rawList({rawStruct([](QDBusArgument& a) { a << qint32(7) << QDBusVariant("x"); })})}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"a structure of another shape",
       message(objectPath, dispatch, "Invoke",
               {"Echo", rawList({rawStruct([](QDBusArgument& a) { a << qint32(7) << qint32(1); })})}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"an unknown member", message(objectPath, dispatch, "Invoke", {"Nope", rawList({})}),
       "com.brakmoor.vor.Error.UnknownMember"},
      {"an unknown dispatch ID", message(objectPath, dispatch, "InvokeId", {qint32(-5), rawList({})}),
       "com.brakmoor.vor.Error.UnknownMember"},
      {"a method the interface lacks", message(objectPath, dispatch, "Frobnicate", {}),
       "org.freedesktop.DBus.Error.UnknownMethod"},
      {"an object that never was", message("/objects/999", dispatch, "Invoke", {"Echo", rawList({1})}),
       "com.brakmoor.vor.Error.Disconnected"},
      {"an object path that is no number", message("/objects/abc", dispatch, "Invoke", {"Echo", rawList({1})}),
       "com.brakmoor.vor.Error.Disconnected"},
      {"CreateInstance with a number", message("/", wire::kFactoryInterface, "CreateInstance", {qint32(1)}),
       "com.brakmoor.vor.Error.BadArguments"},
      {"CreateInstance of a class not served here",
       message("/", wire::kFactoryInterface, "CreateInstance", {"BusTest.Elsewhere"}),
       "com.brakmoor.vor.Error.CannotCreate"},
  };
  for (const auto& c : cases) {
    auto reply = Bus::session().call(c.call, std::chrono::seconds(20));
    // Stops the test here, since the checks below dereference the reply. It also shows that a
    // malformed call is answered and not left to time out.
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->type(), QDBusMessage::ErrorMessage) << c.what;
    EXPECT_EQ(reply->errorName().toStdString(), c.errorName) << c.what << ": " << reply->errorMessage().toStdString();
  }
  // Released by someone who does not hold it: nothing happens.
  auto stranger = Bus::open();
  // Only the arrival of an answer is checked, not its kind; the proof that nothing was released is
  // the call below.
  auto release = stranger->call(message(objectPath, dispatch, "Release", {}), std::chrono::seconds(20));
  ASSERT_TRUE(release);
  // The same object answers after every bad call and the stray release, so none of them cost the
  // client its object or the server its life.
  EXPECT_EQ(o.call("Echo", {"still here"}), Value("still here"));
}

}  // namespace
}  // namespace vor::bus::testing
