/*
 * Checks the byte layout of the DCB and time-out records, the rules of checkDcb, the port names
 * and what the hive keeps for a port. Records are compared with hex written out by hand as well as
 * by round trip, since a round trip alone would pass if encoder and decoder shared the same
 * mistake. The SerialHive tests store values through the port table and load them again.
 */
#include "platform/serial/comm.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/serial/port_table.h"
#include "platform/settings/tests/test_support.h"

using namespace vor::serial;

namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  // The unsigned loop variable matters: a plain char may be signed, and a byte such as 0xff would
  // then be formatted as a negative number.
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

}  // namespace

TEST(SerialDcb, EncodesTheWindowsLayout) {
  struct Case {
    const char* what;
    Dcb dcb;
    const char* bytes;
  };
  // Sets each flag field to the largest value its bits hold, so the flag word must come out as
  // ffffffff; a gap or an overlap between fields would show.
  Dcb allFlags = nodeDefaultDcb();
  allFlags.fBinary = allFlags.fParity = allFlags.fOutxCtsFlow = allFlags.fOutxDsrFlow = 1;
  allFlags.fDsrSensitivity = allFlags.fTXContinueOnXoff = allFlags.fOutX = allFlags.fInX = 1;
  allFlags.fErrorChar = allFlags.fNull = allFlags.fAbortOnError = 1;
  allFlags.fDtrControl = 3;
  allFlags.fRtsControl = 3;
  allFlags.fDummy2 = 0x1FFFF;
  // A single flag on a zeroed record pins its position: 00020000 is 0x200 in little-endian order,
  // which is bit 9.
  Dcb inX{};
  inX.DCBlength = 0;
  inX.fInX = 1;
  // Gives the fields values that differ from the defaults, so that swapped neighbours show. The
  // flag word 25200000 is 0x2025: fBinary 0x1, fOutxCtsFlow 0x4, DTR handshake 0x20 and RTS
  // handshake 0x2000.
  Dcb odd = nodeDefaultDcb();
  odd.BaudRate = 14400;
  odd.ByteSize = 7;
  odd.Parity = ODDPARITY;
  odd.StopBits = TWOSTOPBITS;
  odd.fOutxCtsFlow = 1;
  odd.fRtsControl = RTS_CONTROL_HANDSHAKE;
  odd.fDtrControl = DTR_CONTROL_HANDSHAKE;
  odd.ErrorChar = 0x3F;
  odd.EofChar = 0x1A;
  odd.EvtChar = 0x0D;
  odd.wReserved = 0xBEEF;
  odd.wReserved1 = 0x1234;
  // Numbers are little-endian: 1c000000 is the length 28 and 00c20100 is 0x1c200, or 115200 baud.
  // The strings are split at the fields to be read one by one.
  const Case cases[] = {
      {"node default", nodeDefaultDcb(),
       "1c000000" "00c20100" "11100000" "0000" "0008" "0002" "0800001113000000" "0000"},
      {"every flag bit", allFlags,
       "1c000000" "00c20100" "ffffffff" "0000" "0008" "0002" "0800001113000000" "0000"},
      {"one flag, all else zero", inX,
       "00000000" "00000000" "00020000" "0000" "0000" "0000" "0000000000000000" "0000"},
      {"line settings and characters", odd,
       "1c000000" "40380000" "25200000" "efbe" "0008" "0002" "07010211133f1a0d" "3412"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = encodeDcb(c.dcb);
    ASSERT_EQ(bytes.size(), kDcbSize);
    EXPECT_EQ(hex(bytes), c.bytes);
    const auto back = decodeDcb(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.dcb);
  }
}

// A value too wide for its field must lose its high bits and not spill into the next one: 5 is
// binary 101, its low two bits give 1, and fParity beside fBinary stays 0.
TEST(SerialDcb, FlagValuesWiderThanTheirBitsAreCut) {
  Dcb d{};
  d.fBinary = 2;       // its one bit is 0
  d.fDtrControl = 5;   // two bits: 1
  d.fDummy2 = 0x3FFFF; // seventeen bits
  const auto back = decodeDcb(encodeDcb(d));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fBinary, 0u);
  EXPECT_EQ(back->fDtrControl, 1u);
  EXPECT_EQ(back->fDummy2, 0x1FFFFu);
  EXPECT_EQ(back->fParity, 0u);
}

TEST(SerialDcb, BadSizesAndRandomRecords) {
  // The sizes lie just beside the right ones, 28 for a DCB and 20 for the time-outs, and include
  // each record's size offered to the other decoder.
  for (std::size_t size : {0u, 1u, 20u, 27u, 29u, 56u}) EXPECT_FALSE(decodeDcb(std::string(size, '\x01'))) << size;
  for (std::size_t size : {0u, 1u, 19u, 21u, 28u}) EXPECT_FALSE(decodeTimeouts(std::string(size, '\x01'))) << size;
  // Every bit of the 28 bytes has a field: any record survives a round trip.
  std::mt19937 rng(4711);
  // The fixed seed gives the same 2000 records on each run, so a failure can be repeated.
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(kDcbSize, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng() & 0xFF);
    const auto dcb = decodeDcb(bytes);
    ASSERT_TRUE(dcb);
    ASSERT_EQ(encodeDcb(*dcb), bytes);
    checkDcb(*dcb);  // any record is judged without fault
  }
}

TEST(SerialDcb, TimeoutsBytes) {
  const CommTimeouts t = nodeDefaultTimeouts();
  // The default time-outs have the read interval at MAXDWORD and both read totals 0, which makes
  // Port::read return at once. The last number, f4010000, is 500 and limits a write to 500 ms.
  EXPECT_EQ(hex(encodeTimeouts(t)), "ffffffff000000000000000000000000f4010000");
  // The four different bytes of 0x01020304 show the byte order, and 0x80000000 shows that the top
  // bit survives.
  const CommTimeouts u{1, 2, 0x01020304, 0x80000000, 7};
  EXPECT_EQ(hex(encodeTimeouts(u)), "01000000020000000403020100000080" "07000000");
  EXPECT_EQ(decodeTimeouts(encodeTimeouts(u)), u);
}

TEST(SerialDcb, SettingsTheDriverRefuses) {
  struct Case {
    const char* what;
    void (*change)(Dcb&);
    Error expected;
  };
  const Case cases[] = {
      {"node default", [](Dcb&) {}, kOk},
      {"no baud rate", [](Dcb& d) { d.BaudRate = 0; }, kErrorInvalidParameter},
      {"odd baud rate", [](Dcb& d) { d.BaudRate = 12345; }, kOk},
      {"4 data bits", [](Dcb& d) { d.ByteSize = 4; }, kErrorInvalidParameter},
      {"9 data bits", [](Dcb& d) { d.ByteSize = 9; }, kErrorInvalidParameter},
      {"5 data bits", [](Dcb& d) { d.ByteSize = 5; }, kOk},
      {"parity 5", [](Dcb& d) { d.Parity = 5; }, kErrorInvalidParameter},
      {"space parity", [](Dcb& d) { d.Parity = SPACEPARITY; }, kOk},
      {"stop bits 3", [](Dcb& d) { d.StopBits = 3; }, kErrorInvalidParameter},
      {"1.5 stop bits at 8 data bits", [](Dcb& d) { d.StopBits = ONE5STOPBITS; }, kErrorInvalidParameter},
      {"1.5 stop bits at 5 data bits", [](Dcb& d) { d.StopBits = ONE5STOPBITS; d.ByteSize = 5; }, kOk},
      {"2 stop bits at 5 data bits", [](Dcb& d) { d.StopBits = TWOSTOPBITS; d.ByteSize = 5; }, kErrorInvalidParameter},
      {"same XON and XOFF with XON/XOFF on", [](Dcb& d) { d.fOutX = 1; d.XoffChar = d.XonChar; }, kErrorInvalidParameter},
      {"same XON and XOFF with XON/XOFF off", [](Dcb& d) { d.XoffChar = d.XonChar; }, kOk},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh default record, so a change cannot leak into the next case.
    // The stop bit cases rely on the default of 8 data bits unless they set 5.
    Dcb d = nodeDefaultDcb();
    c.change(d);
    EXPECT_EQ(checkDcb(d), c.expected) << c.what;
  }
}

TEST(SerialPortTable, PortNames) {
  // The refused names fail at different checks: "COM" is too short, "COM256" has a good length but
  // too high a number, "COM01" has a leading zero, and "COM1 " ends in a character that is no
  // digit.
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "COM1"}, {"com8", "COM8"}, {"Com12", "COM12"}, {"COM255", "COM255"}, {"COM0", nullptr},
      {"COM256", nullptr}, {"COM01", nullptr}, {"COM", nullptr}, {"", nullptr}, {"COM1 ", nullptr},
      {"LPT1", nullptr}, {"/dev/ttyS0", nullptr}, {"\\\\.\\COM1", nullptr}, {"COM-1", nullptr},
  };
  for (const auto& [in, out] : cases) {
    const auto got = canonicalPortName(in);
    if (out)
      EXPECT_EQ(got.value_or("<none>"), out) << in;
    else
      EXPECT_FALSE(got) << in;
  }
}

class SerialHive : public vor::settings::testsupport::HiveTest {};

TEST_F(SerialHive, DevicesByDefaultAndFromTheHive) {
  EXPECT_EQ(devicePath("COM1").value_or(""), "/dev/ttyS0");
  EXPECT_EQ(devicePath("com8").value_or(""), "/dev/ttyS7");
  EXPECT_FALSE(devicePath("COM9"));
  EXPECT_FALSE(devicePath("COM0"));
  ASSERT_EQ(setDevicePath("COM2", "/dev/ttyUSB0"), vor::settings::kSuccess);
  // COM9 has no built-in device, so the path found for it below can come only from the stored
  // value.
  ASSERT_EQ(setDevicePath("COM9", "/dev/ttyACM0"), vor::settings::kSuccess);
  EXPECT_EQ(devicePath("Com2").value_or(""), "/dev/ttyUSB0");
  EXPECT_EQ(devicePath("COM9").value_or(""), "/dev/ttyACM0");
  EXPECT_NE(setDevicePath("COM0", "/dev/null"), vor::settings::kSuccess);
  std::string stored;
  // Reads the value by its full path, which shows that it sits under the canonical key and not
  // merely where devicePath happens to look.
  EXPECT_EQ(vor::settings::getString(vor::settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\SerialPorts\\COM2", "Device", stored),
            vor::settings::kSuccess);
  EXPECT_EQ(stored, "/dev/ttyUSB0");
}

TEST_F(SerialHive, KeptStateAndWhatReadsAsNotKept) {
  KeptState s = loadKeptState("COM3");
  EXPECT_FALSE(s.dcbKept);
  EXPECT_FALSE(s.timeoutsKept);
  EXPECT_EQ(s.dcb, nodeDefaultDcb());
  EXPECT_EQ(s.timeouts, nodeDefaultTimeouts());

  Dcb d = nodeDefaultDcb();
  d.BaudRate = 56000;
  d.XonLim = 77;
  // Stored as "com3" and loaded as "COM3": both spellings must reach the same key.
  ASSERT_EQ(keepDcb("com3", d), vor::settings::kSuccess);
  ASSERT_EQ(keepTimeouts("COM3", CommTimeouts{1, 2, 3, 4, 5}), vor::settings::kSuccess);
  s = loadKeptState("COM3");
  EXPECT_TRUE(s.dcbKept);
  EXPECT_EQ(s.dcb, d);
  EXPECT_EQ(s.timeouts, (CommTimeouts{1, 2, 3, 4, 5}));

  // Values of the wrong size or type, written by hand, read as not set.
  const std::string key = "SOFTWARE\\BRAKMOOR\\Vor\\SerialPorts\\COM3";
  // 27 bytes are one short of a DCB. The time-outs below fail on their type instead, since a
  // string is refused before its content is decoded.
  ASSERT_EQ(vor::settings::setValue(vor::settings::HKLM, key, "DCB", vor::settings::REG_BINARY, std::string(27, '\0')),
            vor::settings::kSuccess);
  ASSERT_EQ(vor::settings::setString(vor::settings::HKLM, key, "Timeouts", "1,2,3,4,5"), vor::settings::kSuccess);
  s = loadKeptState("COM3");
  EXPECT_FALSE(s.dcbKept);
  EXPECT_FALSE(s.timeoutsKept);
  // The good record stored earlier was overwritten, so the load has to come back to the default.
  EXPECT_EQ(s.dcb, nodeDefaultDcb());
}
