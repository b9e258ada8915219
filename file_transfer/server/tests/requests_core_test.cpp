// The requests that follow a receive, on the bench (core_harness.h): send,
// memory read, catalog, media status, delete and rename against a simulated
// node's file transfer, with time moved on tick by tick.
#include <gtest/gtest.h>

#include <fstream>

#include "file_transfer/server/common/memory_image.h"
#include "file_transfer/server/common/send_file.h"
#include "file_transfer/server/tests/core_harness.h"

using namespace vor::hoxley;
using namespace vor::hoxley::testing;
namespace lp = vor::linkpackets;
using vor::nemsim::MemoryDevice;
using vor::nemsim::TransferFault;
using vor::nemsim::ZepFile;
using vor::nemsim::ZepVolume;

namespace {

constexpr const char* kVolume = "D00001";

// Makes the folder if it is missing and leaves its content alone. Files of an earlier case stay
// until they are overwritten or a test clears the folder.
fs::path folder(const char* name) {
  const fs::path p = scratch() / name;
  fs::create_directories(p);
  return p;
}

// Binary mode keeps CR, LF and zero bytes as they are, and truncation keeps a shorter content from
// ending in the rest of a longer one. The stream closes on return, so the server reads the whole
// file.
void writeFile(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A record file as a receive writes it.
Bytes recordFileBytes(int type, const std::vector<Bytes>& records) {
  char header[40];
  // The type takes at least five digits: 7 becomes 00007. The 23 characters before it and the
  // digits fit the buffer.
  std::snprintf(header, sizeof header, "QX710 binary file type:%05d", type);
  Bytes out = bytesOf(header);
  for (const auto& r : records) {
    // Two length bytes, the low one first: a record of 765 bytes starts with FD 02.
    out.push_back(static_cast<std::uint8_t>(r.size()));
    out.push_back(static_cast<std::uint8_t>(r.size() >> 8));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// Drops notices whose number or timing a test does not want to fix, and keeps the order of the
// others.
std::vector<std::uint32_t> without(const std::vector<std::uint32_t>& notices, std::initializer_list<std::uint32_t> drop) {
  std::vector<std::uint32_t> out;
  for (auto n : notices)
    if (std::find(drop.begin(), drop.end(), n) == drop.end()) out.push_back(n);
  return out;
}

// The values sent along with one kind of notice, in the order they came.
std::vector<std::int64_t> wParamsOf(const Harness& h, std::uint32_t notice) {
  std::vector<std::int64_t> out;
  for (const auto& n : h.notices)
    if (n.msg == notice) out.push_back(n.wParam);
  return out;
}

// Looks in the first volume only. The pointer leads into keep, which the caller owns, so it holds
// until keep is changed or goes away. Null means the node has no such file.
const ZepFile* fileOn(const Harness& h, const std::string& name, std::vector<ZepVolume>& keep) {
  keep = h.node.volumes();
  for (const auto& f : keep.at(0).files)
    if (f.name == name) return &f;
  return nullptr;
}

// A send of the NT file `ntFile` in the folder "out" as NEW.PW.
std::function<void(ServerRequest&)> send(const std::string& ntFile, std::function<void(ServerRequest&)> more = {}) {
  // Everything is captured by copy, since the setter runs after send() has returned. The extra
  // settings come last and so can replace the ones above them.
  return [=](ServerRequest& r) {
    r.TransferType = kSend;
    r.ZepVolume = kVolume;
    r.ZepFileName = "NEW";
    r.ZepPassword = "PW";
    r.NTPath = folder("out").string() + "/";
    r.NTFile = ntFile;
    if (more) more(r);
  };
}

// ---- send -------------------------------------------------------------------------

TEST(ServerSend, TheNodeStoresTheRecordsOfTextAndRecordFiles) {
  std::string manyLines;
  // Each line is 101 bytes in the file. Its 99 characters are whole units of three already, so it
  // travels without filling.
  for (int i = 0; i < 100; ++i) manyLines += std::string(99, static_cast<char>('A' + i % 26)) + "\r\n";
  const Bytes big(765, 0x5A);
  // Eight records of 765 bytes, then seven of three. The eighth long one opens the second block
  // and the short ones follow it, in places where the first block held long records.
  std::vector<Bytes> bigThenSmall(8, big);
  bigThenSmall.insert(bigThenSmall.end(), 7, bytesOf("ABC"));
  struct Case {
    const char* what;
    Bytes content;
    std::uint32_t type;
    // Left empty where the stored records are not compared.
    std::vector<Bytes> records;
    // A 0 at the end stands for a last block without records: types other than 130 and 512 send
    // one record a block and then close with an empty S4.
    std::vector<std::size_t> recordsPerBlock;
  };
  // Text records are filled with zero bytes to whole units of three: "ABC" stays as it is, "ABCD"
  // grows to six bytes and an empty line becomes three zeros. The line end itself does not travel,
  // except inside a record-type line that is joined to the next one.
  const Case cases[] = {
      {"text lines", bytesOf("ABC\r\n\r\nABCD\r\n"), 130,
       {bytesOf("ABC"), Bytes(3, 0), concat({bytesOf("ABCD"), Bytes(2, 0)})}, {3}},
      {"a lone LF ends a line as CR LF does", bytesOf("ABC\n\nABCD\r\nE\r\n"), 130,
       {bytesOf("ABC"), Bytes(3, 0), concat({bytesOf("ABCD"), Bytes(2, 0)}), concat({bytesOf("E"), Bytes(2, 0)})}, {4}},
      {"a lone CR stays, a last line needs no line end", bytesOf("A\rB\r\r\nC"), 130,
       {concat({bytesOf("A\rB\r"), Bytes(2, 0)}), concat({bytesOf("C"), Bytes(2, 0)})}, {2}},
      {"a record-type line takes the next line with it", bytesOf("%%%%TYPE\r\nDATA\r\nNEXT\r\n"), 130,
       {concat({bytesOf("%%%%TYPE\r\nDATA"), Bytes(1, 0)}), concat({bytesOf("NEXT"), Bytes(2, 0)})}, {2}},
      {"records of type 512 without the header", recordFileBytes(512, {bytesOf("ABCDEF"), bytesOf("XYZ")}), 512,
       {bytesOf("ABCDEF"), bytesOf("XYZ")}, {2}},
      // 768 bytes a record: seven fill a block, the eighth opens the next.
      {"records that do not fit what is left open the next block", recordFileBytes(512, std::vector<Bytes>(9, big)),
       512, std::vector<Bytes>(9, big), {7, 2}},
      {"shorter records in the places of longer ones", recordFileBytes(512, bigThenSmall), 512, bigThenSmall, {7, 8}},
      {"one record a block for other types", recordFileBytes(7, {bytesOf("ABC"), bytesOf("DEF")}), 7,
       {bytesOf("ABC"), bytesOf("DEF")}, {1, 1, 0}},
      // 102 bytes a line: the block stops once less than 256 bytes are left.
      {"a long text", bytesOf(manyLines), 130, {}, {57, 43}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(folder("out") / "SRC", c.content);
    // The node starts with the volume and no files, so whatever is found under NEW came from this
    // send.
    Harness h({ZepVolume{kVolume, {}}});
    h.init();
    h.request(send("SRC"));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_TRUE(h.logged("Send successful!")) << ::testing::PrintToString(h.lines);
    EXPECT_TRUE(h.logged("Sending NTfile:" + (folder("out") / "SRC").string() + " to Zep file:NEW.PW.D00001"));
    std::vector<ZepVolume> volumes;
    const ZepFile* stored = fileOn(h, "NEW", volumes);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->type, c.type);
    if (!c.records.empty()) {
      EXPECT_EQ(stored->records, c.records);
    }

    // S0 with the flag byte and the operation word, then the blocks in
    // order, the last one S4.
    const auto s0 = lp::decodeServerPacket(h.sentPackets('S', '0').at(0));
    // The operation word has a 1 above the 16 bits of the type: type 130 gives 0x10082. Name and
    // password are filled with blanks to six characters.
    EXPECT_EQ(s0.packet, lp::ServerPacket(lp::SendRequest{1, (1u << 16) | c.type, "NEW   ", "PW    ", "D00001"}));
    std::vector<std::size_t> perBlock;
    std::uint32_t number = 1;
    std::uint64_t bytesSent = 0;
    for (const auto& p : h.sent) {
      // Only S2 and S4 carry records; the S0 and packets of other letters are passed over.
      if (p[0] != 'S' || (p[1] != '2' && p[1] != '4')) continue;
      // Decoding the packet again checks its layout too: a packet that is no send block makes
      // std::get throw and the test fail.
      const auto block = std::get<lp::SendBlock>(*lp::decodeServerPacket(p).packet);
      // Blocks are numbered from 1 without gaps, and exactly the S4 packets are marked as last.
      EXPECT_EQ(block.block, number++);
      EXPECT_EQ(block.last, p[1] == '4');
      EXPECT_EQ(block.operation, (1u << 16) | c.type);
      perBlock.push_back(block.records.size());
      for (const auto& r : block.records) bytesSent += 3 + r.size();
      EXPECT_LE(p.size(), 42 + kSendBlockRoom + 3);
    }
    EXPECT_EQ(perBlock, c.recordsPerBlock);
    // The total is the file's size; progress is the bytes read before each block.
    EXPECT_EQ(wParamsOf(h, WM_FT_TOTAL), std::vector<std::int64_t>{static_cast<std::int64_t>(c.content.size())});
    const auto progress = wParamsOf(h, WM_FT_PROGRESS);
    // One value before the first read and one for each block. The 13 bytes of the first case go in
    // a single block and give 0 and 13.
    ASSERT_EQ(progress.size(), perBlock.size() + 1);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), static_cast<std::int64_t>(c.content.size()));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(without(h.noticeNumbers(), {WM_FT_STATUS, WM_FT_PROGRESS}),
              (std::vector<std::uint32_t>{WM_FT_TOTAL, WM_FT_PHASE_DONE, WM_FT_PHASE_DONE, WM_FT_REQUEST_ENDED}));
  }
}

TEST(ServerSend, FilesThatCannotGoEndTheRequestWithTheirReason) {
  const std::string out = folder("out").string();
  struct Case {
    const char* what;
    std::string ntFile;
    std::optional<Bytes> content;  // none: no such file
    // The first line is compared by its beginning only; the others must match whole and follow it
    // directly.
    std::vector<std::string> lines;
    bool reachesTheNode;  // the S0 went out
    bool mAbort;          // and was then aborted with 'M'
  };
  // What shows when the file is opened ends the request before the node hears of it. What shows
  // only while records are read comes after the S0, so the node has to be told with an abort. The
  // type limit follows from the operation word: 70000 would run into the bits above the type's 16.
  const Case cases[] = {
      {"empty", "SRC", Bytes{}, {"ERROR: File contains no data. Send Request Aborted!"}, false, false},
      {"missing", "NONE", std::nullopt, {"Send Open File exception: 2 No such file or directory"}, false, false},
      {"outside the folder", "../SRC", Bytes{1}, {"Send Open File exception: 3 "}, false, false},
      {"a folder", "DIR", std::nullopt, {"Send Open File exception: 5 Is a directory"}, false, false},
      {"a type above 16 bits", "SRC", bytesOf("QX710 binary file type:70000"),
       {"ERROR: File type 70000 of the file's header is above 65535. Send Request Aborted!"}, false, false},
      {"a line longer than a block", "SRC", Bytes(7000, 'A'),
       {"Sending Abort packet to Zep", "Aborting type 130 Send Funtion - Buffer Full"}, true, true},
      {"a record longer than a block", "SRC", recordFileBytes(512, {Bytes(6003, 'A')}),
       {"Sending Abort packet to Zep", "Aborting type 512 Send Funtion - Buffer Full"}, true, true},
      {"another type's record longer than a block", "SRC", recordFileBytes(9, {Bytes(6003, 'A')}),
       {"Sending Abort packet to Zep", "Aborting type 'Non Standard' Send Funtion - Buffer Full"}, true, true},
      {"a record cut short", "SRC",
       concat({recordFileBytes(512, {bytesOf("ABC")}), Bytes{6, 0}, bytesOf("DEF")}),
       {"Sending Abort packet to Zep",
        "ERROR: The record file is damaged: the file ends 3 bytes into record 2 of 6 bytes. Send Request Aborted!"},
       true, true},
      {"a record not in units", "SRC", recordFileBytes(512, {bytesOf("ABCD")}),
       {"Sending Abort packet to Zep",
        "ERROR: The record file is damaged: record 1 of 4 bytes is not in whole 3-byte units. Send Request Aborted!"},
       true, true},
      {"a length cut short", "SRC", concat({recordFileBytes(512, {}), Bytes{6}}),
       {"Sending Abort packet to Zep",
        "ERROR: The record file is damaged: the file ends inside the length of record 1. Send Request Aborted!"},
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the SRC of the case before, so a case without content really has none.
    fs::remove_all(out);
    fs::create_directories(fs::path(out) / "DIR");
    if (c.content) writeFile(fs::path(out) / "SRC", *c.content);
    Harness h({ZepVolume{kVolume, {}}});
    h.init();
    h.request(send(c.ntFile));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    // Searched by its beginning because the wording after an exception number is not fixed for
    // each case.
    const auto at = std::find_if(h.lines.begin(), h.lines.end(),
                                 [&](const std::string& l) { return l.starts_with(c.lines.front()); });
    ASSERT_NE(at, h.lines.end()) << ::testing::PrintToString(h.lines);
    for (std::size_t i = 1; i < c.lines.size(); ++i) EXPECT_EQ(*(at + static_cast<std::ptrdiff_t>(i)), c.lines[i]);
    EXPECT_EQ(h.sentPackets('S', '0').size(), c.reachesTheNode ? 1u : 0u);
    // What was read of a block that cannot be finished does not go out.
    EXPECT_TRUE(h.sentPackets('S', '2').empty());
    EXPECT_TRUE(h.sentPackets('S', '4').empty());
    const auto aborts = h.sentPackets('M', '0');
    ASSERT_EQ(aborts.size(), c.mAbort ? 1u : 0u);
    if (c.mAbort) {
      // The abort goes out under the letter M even though the request is a send.
      EXPECT_EQ(lp::decodeServerPacket(aborts[0]).packet, lp::ServerPacket(lp::TransferAbort{'M', 1}));
    }
    EXPECT_FALSE(h.logged("Send successful!"));
    std::vector<ZepVolume> volumes;
    // The S0 alone leaves nothing behind on the node's volume.
    EXPECT_EQ(fileOn(h, "NEW", volumes), nullptr);
    EXPECT_EQ(h.noticeNumbers().back(), WM_FT_REQUEST_ENDED);
  }
}

TEST(ServerSend, TheNodesRefusalsEndTheSend) {
  writeFile(folder("out") / "SRC", bytesOf("ABC\r\n"));
  struct Case {
    // Runs after the common settings of send(); the first case leaves it out, so the overwrite
    // flag keeps its default.
    const char* what;
    std::function<void(ServerRequest&)> more;
    std::vector<TransferFault> faults;
    std::string line;
  };
  // NEW is on the volume already. The first case is refused for that reason; the other two allow
  // overwriting so that they get as far as their fault. The status is printed in octal: the 0x100
  // in 0x800100 shows as 0400.
  const Case cases[] = {
      {"the file is there", {}, {}, "Zep error -- File exists but overwrite not specified. 0214."},
      {"a status for the block", [](ServerRequest& r) { r.OverWriteFlag = true; },
       {{TransferFault::Kind::Status, 2, 0x800100, 0}}, "Zep Ferrule error -- Media full -- operation aborted. 0400."},
      {"a lying step", [](ServerRequest& r) { r.OverWriteFlag = true; }, {{TransferFault::Kind::LieCount, 1, 0, 0}},
       "Send failed: the node sent a packet that does not hold what it says (step packet of 15 bytes, not 12)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h({ZepVolume{kVolume, {ZepFile{"NEW", "PW", 130, "20010307", {bytesOf("OLD")}, 0, 0, {}}}, c.faults}});
    h.init();
    h.request(send("SRC", c.more));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_TRUE(h.logged(c.line)) << ::testing::PrintToString(h.lines);
    std::vector<ZepVolume> volumes;
    // The old records are still there even where overwriting was allowed: a send that breaks off
    // does not replace the file.
    EXPECT_EQ(fileOn(h, "NEW", volumes)->records, std::vector<Bytes>{bytesOf("OLD")});
    EXPECT_FALSE(h.logged("Send successful!"));
  }
}

// ---- memory read ------------------------------------------------------------------

struct MemoryCase {
  const char* what;
  std::function<void(ServerRequest&)> options;
  std::string savedAs;
  // Bits a word takes in the image, 24 or 32, that is three or four bytes.
  int format;
};

TEST(ServerMemory, WritesTheImageWithItsHeaderInEitherFormat) {
  // Device 3 has 8192 words, and word 512 is set to a value whose three bytes differ, so a wrong
  // byte order shows.
  MemoryDevice device{3, 8192, {{512, 0x123456}}, {}};
  // Start and length stand in octal: word 512 is 1000 and 128 words are 200. The file names use
  // the same digits, filled with zeros to nine.
  const std::string header = "03      1000       200 24 08/27/2004 14:03:22   ";
  ASSERT_EQ(header.size(), kMemoryHeaderSize);
  // Without an NT name the file is named after device, start, length and format. A given name is
  // put in capitals, gets } for the ? it may not hold, and takes the extension .MEM. The date flag
  // adds the time from the node's answer in both cases.
  const MemoryCase cases[] = {
      {"24 bits, named by the request", {}, "03_000001000_000000200_24.MEM", 24},
      {"32 bits", [](ServerRequest& r) { r.Save24Bit = false; }, "03_000001000_000000200_32.MEM", 32},
      {"dated", [](ServerRequest& r) { r.AppendDateFlag = true; }, "03_000001000_000000200_24_20040827_140322.MEM", 24},
      {"an NT name", [](ServerRequest& r) { r.NTFile = "CORE?.mem"; }, "CORE}.MEM", 24},
      {"an NT name, dated",
       [](ServerRequest& r) {
         r.NTFile = "CORE";
         r.AppendDateFlag = true;
       },
       "CORE_20040827_140322.MEM", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without an old image, so the overwrite question cannot come up. folder()
    // makes the directory again when the setter runs.
    fs::remove_all(folder("mem"));
    Harness h({}, {device});
    h.init();
    h.request([&](ServerRequest& r) {
      r.TransferType = kMemoryRead;
      r.DeviceNumber = 3;
      // The leading zero makes this octal: word 512, where the device holds its marked value.
      r.StartAddr = 01000;
      r.Wordlength = 128;
      r.NTPath = folder("mem").string() + "/";
      if (c.options) c.options(r);
    });
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    const fs::path saved = folder("mem") / c.savedAs;
    EXPECT_EQ(h.dlg.request().CorrectedNTFileName, saved.string());
    const Bytes image = fileBytes(saved);
    std::string expectHeader = header;
    // The two format digits stand at position 23 of the header; everything else in it is the same
    // for both formats.
    expectHeader.replace(23, 2, std::to_string(c.format));
    // 128 words make 384 bytes in 24 bits and 512 in 32, after the header.
    ASSERT_EQ(image.size(), kMemoryHeaderSize + 128u * (c.format / 8));
    EXPECT_EQ(std::string(image.begin(), image.begin() + kMemoryHeaderSize), expectHeader);
    const std::size_t size = static_cast<std::size_t>(c.format / 8);
    for (std::uint32_t i = 0; i < 128; ++i) {
      const std::uint32_t w = device.word(512 + i);
      // With 24 bits the high byte comes first, with 32 bits the low byte, followed by a zero. The
      // word 0x123456 is 12 34 56 in one and 56 34 12 00 in the other.
      const Bytes want = c.format == 24 ? Bytes{std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)}
                                        : Bytes{std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16), 0};
      ASSERT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(kMemoryHeaderSize + i * size),
                      image.begin() + static_cast<std::ptrdiff_t>(kMemoryHeaderSize + (i + 1) * size)),
                want)
          << "word " << i;
    }
    EXPECT_TRUE(h.logged("Saving memory transfer to: " + saved.string()));
    EXPECT_TRUE(h.logged("Device:03 Start:1000 Length:200 Format:" + std::to_string(c.format) +
                         "     Kestra Time:08/27/2004 14:03:22"));
    EXPECT_TRUE(h.logged("Memory transfer successful!"));
    EXPECT_EQ(without(h.noticeNumbers(), {WM_FT_STATUS}),
              (std::vector<std::uint32_t>{WM_FT_DATA_BLOCK, WM_FT_FILE_NAMED, WM_FT_TOTAL, WM_FT_PROGRESS,
                                          WM_FT_PROGRESS, WM_FT_PHASE_DONE, WM_FT_PHASE_DONE, WM_FT_REQUEST_ENDED}));
    // Progress counts words and not bytes, so it ends at 128 in both formats.
    EXPECT_EQ(wParamsOf(h, WM_FT_PROGRESS), (std::vector<std::int64_t>{0, 128}));
  }
  // The word 12 34 56 in 32 bits.
  std::vector<std::uint8_t> out;
  AppendImageWords(std::vector<std::uint32_t>{0x123456}, 32, out);
  EXPECT_EQ(out, (Bytes{0x56, 0x34, 0x12, 0x00}));
}

TEST(ServerMemory, ManyBlocksAndHighAddressesTravelWhole) {
  // Start 2^24 + 5: bit 24 goes apart in the request.
  const std::uint32_t start = (1u << 24) + 5, count = 10000;
  // The device ends exactly behind the last word asked for, so a read that went one word too far
  // would be refused.
  Harness h({}, {MemoryDevice{99, start + count, {}, {}}});
  h.init();
  h.request([&](ServerRequest& r) {
    r.TransferType = kMemoryRead;
    r.DeviceNumber = 99;
    r.StartAddr = static_cast<std::int32_t>(start);
    r.Wordlength = static_cast<std::int32_t>(count);
    r.NTPath = folder("mem").string() + "/";
    r.OverWriteFlag = true;
    r.StripRecordFlag = true;
  });
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  const Bytes m0 = h.sentPackets('M', '0').at(0);
  // The third byte of the request gathers the flag bits 1, 2 and 4, which makes 7 here.
  EXPECT_EQ(Bytes(m0.begin() + 2, m0.begin() + 3), Bytes{1 | 2 | 4});
  // Groups of three bytes, the high byte first: device 99, then 1 for bit 24 of the start, 5 for
  // its lower 24 bits, a zero, the count 10000 as 00 27 10 and another zero.
  EXPECT_EQ(Bytes(m0.begin() + 12, m0.end()),
            (Bytes{0, 0, 99, 0, 0, 1, 0, 0, 5, 0, 0, 0, 0, 0x27, 0x10, 0, 0, 0}));
  // In octal 2^24 + 5 is 100000005 and 10000 is 23420.
  const fs::path saved = folder("mem") / "99_100000005_000023420_24.MEM";
  const Bytes image = fileBytes(saved);
  ASSERT_EQ(image.size(), kMemoryHeaderSize + 3u * count);
  EXPECT_EQ(std::string(image.begin(), image.begin() + kMemoryHeaderSize).substr(0, 22), "99 100000005     23420");
  // Words that were not set get their value from device and address. The last one is right only if
  // no block was lost, doubled or moved on the way.
  const std::uint32_t lastWord = MemoryDevice::fillWord(99, start + count - 1);
  EXPECT_EQ(Bytes(image.end() - 3, image.end()),
            (Bytes{std::uint8_t(lastWord >> 16), std::uint8_t(lastWord >> 8), std::uint8_t(lastWord)}));
  // Rounded up, so a last block that is only partly full counts too.
  const std::size_t blocks = (count + vor::nemsim::kMaxBlockWords - 1) / vor::nemsim::kMaxBlockWords;
  // The server answers each memory block with one M3.
  EXPECT_EQ(h.sentPackets('M', '3').size(), blocks);
  auto progress = wParamsOf(h, WM_FT_PROGRESS);
  EXPECT_EQ(progress.size(), blocks + 1);
  EXPECT_EQ(progress.back(), count);
}

TEST(ServerMemory, RefusalsEndTheRequestWithTheirLines) {
  struct Case {
    const char* what;
    std::int32_t device;
    std::int32_t start;
    bool exists;  // the image is there already
    int answer;   // the operator's, when asked
    std::vector<std::string> lines;
    bool sent;  // the M0 went out
  };
  // A device number out of range is refused by the server before anything is sent. An address
  // beyond the 8192 words is refused by the node, so the M0 goes out first. When the operator
  // keeps the old file, the M0 has gone out as well, and the node gets an abort.
  const Case cases[] = {
      {"device 27", 27, 0, false, 7, {"Invalid logical device 27 requested. Memory transfer aborted!"}, false},
      {"device -1", -1, 0, false, 7, {"Invalid logical device -1 requested. Memory transfer aborted!"}, false},
      {"an address the node lacks", 3, 9000, false, 7,
       {"Zep error -- Invalid Memory address. 0205.", "Memory transfer failed!"}, true},
      {"the operator keeps the old image", 3, 0, true, 7,
       {"Skipping - user selected to not overwrite", "Sending Abort packet to Zep"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder("mem"));
    // The name the request will choose by itself: device 3, start 0 and eight words, which is 10
    // in octal.
    if (c.exists) writeFile(folder("mem") / "03_000000000_000000010_24.MEM", bytesOf("OLD"));
    Harness h({}, {MemoryDevice{3, 8192, {}, {}}});
    h.boxAnswer = c.answer;
    h.init();
    h.request([&](ServerRequest& r) {
      r.TransferType = kMemoryRead;
      r.DeviceNumber = c.device;
      r.StartAddr = c.start;
      r.Wordlength = 8;
      r.NTPath = folder("mem").string() + "/";
    });
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    const auto at = std::find(h.lines.begin(), h.lines.end(), c.lines.front());
    ASSERT_NE(at, h.lines.end()) << ::testing::PrintToString(h.lines);
    for (std::size_t i = 1; i < c.lines.size(); ++i) EXPECT_EQ(*(at + static_cast<std::ptrdiff_t>(i)), c.lines[i]);
    EXPECT_EQ(h.sentPackets('M', '0').size(), c.sent ? 1u : 0u);
    const auto n = h.noticeNumbers();
    EXPECT_EQ(std::vector<std::uint32_t>(n.end() - 2, n.end()),
              (std::vector<std::uint32_t>{WM_FT_PHASE_DONE, WM_FT_REQUEST_ENDED}));
    EXPECT_FALSE(h.logged("Memory transfer successful!"));
    if (c.exists) {
      // Answering 7 must leave the old content untouched.
      EXPECT_EQ(fileBytes(folder("mem") / "03_000000000_000000010_24.MEM"), bytesOf("OLD"));
    }
  }
}

// ---- catalog and media status ------------------------------------------------------

ZepVolume volumeOf(int files, const std::string& id = kVolume) {
  ZepVolume v{id, {}, {}};
  // Two-digit numbers keep the names in the order they were made: F00, F01 and so on.
  for (int i = 0; i < files; ++i) v.files.push_back(ZepFile::generated(fmt::format("F{:02}", i), 512, 2, 768));
  return v;
}

std::function<void(ServerRequest&)> catalog(const fs::path& copy, const std::string& volume = kVolume) {
  return [=](ServerRequest& r) {
    r.TransferType = kCatalog;
    r.ZepVolume = volume;
    r.KestraCatalogName = copy.string();
    // A name left over from an earlier request; the catalog has to clear it.
    r.NTFile = "LEFT";
  };
}

TEST(ServerCatalog, EveryLineOfTheVolumeGoesIntoTheCatalogCopy) {
  // The 25 lines fit into one block of 30, or come as blocks of 10, 10 and 5. The results below
  // must be the same for both.
  for (std::size_t perBlock : {30u, 10u}) {
    SCOPED_TRACE(perBlock);
    const fs::path copy = catalogCopy("catalog.mdb");
    Harness h({volumeOf(25)});
    h.node.setCatalogBlockEntries(perBlock);
    h.init();
    h.request(catalog(copy));
    // Rounded up: (25 + 29) / 30 is 1 and (25 + 9) / 10 is 3. Each block is answered with one C3.
    const std::size_t blocks = (25 + perBlock - 1) / perBlock;
    ASSERT_TRUE(h.tickUntil([&] { return h.sentPackets('C', '3').size() == blocks; }));
    // The end comes one second after the last block.
    h.tick(9);
    EXPECT_FALSE(h.logged("***DONE PROCESSING CATALOG REQUEST***"));
    h.tick();
    EXPECT_TRUE(h.logged("***DONE PROCESSING CATALOG REQUEST***"));

    const auto names = columnOf(copy, "KestraCatalogItems", "CatName");
    ASSERT_EQ(names.size(), 25u);
    EXPECT_EQ(names.front(), "F00");
    EXPECT_EQ(names.back(), "F24");
    // The numbering runs on across blocks, so the last line is 25 for either block size.
    EXPECT_EQ(columnOf(copy, "KestraCatalogItems", "CatNumber").back(), "25");
    EXPECT_EQ(columnOf(copy, "KestraCatalogItems", "CatPages").front(), "2");
    EXPECT_EQ(columnOf(copy, "KestraCatalogItems", "CatCreated").front(), "20040827");
    EXPECT_EQ(columnOf(copy, "KestraCatalogItems", "CatVolume").front(), "D00001");
    EXPECT_EQ(lp::decodeServerPacket(h.sentPackets('C', '0').at(0)).packet,
              lp::ServerPacket(lp::CatalogRequest{"D00001"}));
    EXPECT_TRUE(h.dlg.request().NTFile.empty());

    const auto n = without(h.noticeNumbers(), {WM_FT_STATUS});
    EXPECT_EQ(std::count(n.begin(), n.end(), WM_FT_DATA_BLOCK), 26);  // the request, then each line
    EXPECT_EQ(wParamsOf(h, WM_FT_TOTAL), std::vector<std::int64_t>{25});
    // One value at every tenth line, counted over the whole catalog: 0, 10 and 20. The last five
    // lines add none.
    EXPECT_EQ(wParamsOf(h, WM_FT_PROGRESS), (std::vector<std::int64_t>{0, 10, 20}));
    EXPECT_EQ(std::vector<std::uint32_t>(n.end() - 2, n.end()),
              (std::vector<std::uint32_t>{WM_FT_PHASE_DONE, WM_FT_CATALOG_DONE}));
    // A finished catalog is reported by its own notice in place of the end of the request, and it
    // closes the link.
    EXPECT_FALSE(h.ended());
    EXPECT_FALSE(h.linkOpen);
  }
}

TEST(ServerCatalog, AnEmptyOrBadVolumeEndsTheRequest) {
  struct Case {
    const char* what;
    std::string volume;
    std::vector<std::string> lines;
    bool sent;
  };
  // An empty volume and one that is not on-line are answers of the node, so the C0 went out. A
  // volume name with small letters fails before that, with one line for each bad character.
  const Case cases[] = {
      {"empty", "V00002", {"Zep Empty Ferrule Catalog", "***DONE PROCESSING CATALOG REQUEST***"}, true},
      {"not on-line", "D00009",
       {"Zep Ferrule error -- Media not on-line. 02000.", "***DONE PROCESSING CATALOG REQUEST***"}, true},
      {"lower case", "vol",
       {"Error: Illegal character v at position 1 in Ferrule volume vol!",
        "Error: Illegal character o at position 2 in Ferrule volume vol!",
        "Error: Illegal character l at position 3 in Ferrule volume vol!", "Catalog request failed - shutting down"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = catalogCopy("catalog.mdb");
    Harness h({volumeOf(3), volumeOf(0, "V00002")});
    h.init();
    h.request(catalog(copy, c.volume));
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    const auto at = std::find(h.lines.begin(), h.lines.end(), c.lines.front());
    ASSERT_NE(at, h.lines.end()) << ::testing::PrintToString(h.lines);
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(c.lines.size())), c.lines);
    EXPECT_EQ(h.sentPackets('C', '0').size(), c.sent ? 1u : 0u);
    EXPECT_TRUE(h.sentPackets('C', '3').empty());
    const auto n = without(h.noticeNumbers(), {WM_FT_STATUS, WM_FT_DATA_BLOCK});
    // A phase is reported done only where the node was asked; the refused name brings the end
    // notice alone.
    EXPECT_EQ(n, c.sent ? (std::vector<std::uint32_t>{WM_FT_PHASE_DONE, WM_FT_REQUEST_ENDED})
                        : (std::vector<std::uint32_t>{WM_FT_REQUEST_ENDED}));
    EXPECT_TRUE(columnOf(copy, "KestraCatalogItems", "CatName").empty());
    // A status ends the link; a volume that fails its check never used it.
    EXPECT_EQ(h.linkOpen, !c.sent);
    // Three seconds, well beyond the one second after which a good catalog reports its end, so a
    // late done notice would be caught.
    h.tick(30);
    EXPECT_EQ(std::count(h.notices.begin(), h.notices.end(), Notice{WM_FT_CATALOG_DONE, 0}), 0);
  }
}

// Blocks made by the test: lines of any length, counts that lie.
std::function<std::vector<Bytes>(const Bytes&)> catalogAnswer(std::vector<lp::CatalogBlock> blocks) {
  // Answers the C0 with all blocks at once and other packets with nothing. The blocks are copied
  // into the function, which the harness keeps and calls later. A block gives the last mark, the
  // volume, the total of lines, its own number and its lines.
  return [blocks](const Bytes& p) -> std::vector<Bytes> {
    if (p[0] != 'C' || p[1] != '0') return {};
    std::vector<Bytes> out;
    for (const auto& b : blocks) out.push_back(lp::encode(lp::NodePacket{b}));
    return out;
  };
}

TEST(ServerCatalog, ALineLongerThanTheNodesLongestIsStoredWhole) {
  const std::string line = std::string(90, 'L');
  const fs::path copy = catalogCopy("catalog.mdb");
  Harness h;
  // One block that is both first and last, with a line of 90 characters where more than 81 draws a
  // warning.
  h.answer = catalogAnswer({{true, "D00001", 1, 1, {line}}});
  h.init();
  h.request(catalog(copy));
  ASSERT_TRUE(h.tickUntil([&] { return h.logged("***DONE PROCESSING CATALOG REQUEST***"); }));
  EXPECT_TRUE(h.logged("Warning: line 1 of block 1 holds 90 characters, more than 81; it is stored whole."));
  // The warning changes nothing about what is stored: all 90 characters arrive in the copy.
  EXPECT_EQ(columnOf(copy, "KestraCatalogItems", "CataLogItem"), std::vector<std::string>{line});
}

TEST(ServerCatalog, BlocksOutOfOrderEndTheRequestAsAStatusWould) {
  const fs::path copy = catalogCopy("catalog.mdb");
  Harness h;
  // Block 1 is good; the next one calls itself 3 where 2 is due.
  h.answer = catalogAnswer({{false, "D00001", 2, 1, {"A  "}}, {true, "D00001", 2, 3, {"B  "}}});
  h.init();
  h.request(catalog(copy));
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  EXPECT_TRUE(h.logged("Catalog failed: the node sent a packet that does not hold what it says "
                       "(block 3 came where block 2 was due)."));
  // The node is told of the bad block once, with an E0.
  EXPECT_EQ(h.sentPackets('E', '0').size(), 1u);
  EXPECT_EQ(h.lines.back(), "***DONE PROCESSING CATALOG REQUEST***");
  // Lines taken from the good block stay in the copy; only the block out of order is thrown away.
  EXPECT_EQ(columnOf(copy, "KestraCatalogItems", "CataLogItem"), std::vector<std::string>{"A  "});
}

TEST(ServerMedia, EveryBlockOfTheAnswerIsKeptInOrder) {
  const fs::path copy = catalogCopy("media.mdb");
  // A line of an earlier request goes when the request starts.
  Harness h({volumeOf(1, "D00001"), volumeOf(2, "V00002"), volumeOf(0, "D00003")});
  // Puts a line into the copy before the request, as an earlier request would have left it.
  h.config.OpenKestraMediaStatusDataBase(copy.string());
  h.config.SaveMediaStatusLineItemToDataBase("OLD LINE");
  h.config.CloseKestraMediaStatusDataBase();
  // Two entries a block make the three volumes arrive in two blocks, so the order across a block
  // boundary is tested too.
  h.node.setCatalogBlockEntries(2);
  h.init();
  h.request([&](ServerRequest& r) {
    r.TransferType = kMediaStatus;
    r.MediaDBPath = copy.string();
  });
  ASSERT_TRUE(h.tickUntil([&] { return h.logged("***DONE PROCESSING MEDIA REQUEST***"); }));
  EXPECT_EQ(lp::decodeServerPacket(h.sentPackets('C', '0').at(0)).packet,
            lp::ServerPacket(lp::CatalogRequest{"MC S  "}));
  EXPECT_EQ(h.sentPackets('C', '3').size(), 2u);
  const auto lines = columnOf(copy, "MediaItems", "MediaStastusItem", "MediaIndex");
  // Three lines for three volumes: the old line is gone.
  ASSERT_EQ(lines.size(), 3u);
  // Each line carries its volume's six characters from position 12 on.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(12, 6), h.node.volumes()[i].id);
  EXPECT_EQ(columnOf(copy, "MediaItems", "MediaIndex", "MediaIndex"), (std::vector<std::string>{"1", "2", "3"}));
  const auto n = without(h.noticeNumbers(), {WM_FT_STATUS});
  // A media request ends with its own done notice, as a catalog does, and not with the end of the
  // request.
  EXPECT_EQ(n, (std::vector<std::uint32_t>{WM_FT_DATA_BLOCK, WM_FT_TOTAL, WM_FT_PROGRESS, WM_FT_PHASE_DONE,
                                           WM_FT_MEDIA_DONE}));
}

// ---- delete and rename -------------------------------------------------------------

TEST(ServerDeleteRename, ChangeTheVolumeAfterTheConfirmation) {
  struct Case {
    const char* what;
    int type;
    std::vector<std::string> namesAfter;
    std::string line;
    // The rename's confirmation is twelve bytes longer: it adds the new name and the new password
    // of six characters each.
    std::size_t confirmationSize;
    std::chrono::seconds firstPacketAfter;  // the start, the connection's second, its two-second pause
    std::vector<std::uint32_t> endNotices;
    bool linkKept;
  };
  const Case cases[] = {
      {"delete", kDelete, {"KEEP"}, "Delete successful file = ABC.PW.D00001", 42, std::chrono::seconds(6),
       {WM_FT_PHASE_DONE, WM_FT_REQUEST_ENDED}, true},
      {"rename", kRename, {"KEEP", "XYZ"}, "Rename successful!", 54, std::chrono::seconds(3),
       {WM_FT_PHASE_DONE, WM_FT_PHASE_DONE, WM_FT_REQUEST_ENDED}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h({ZepVolume{kVolume, {ZepFile::generated("KEEP", 512, 1, 3), ZepFile::generated("ABC", 512, 1, 3)}, {}}});
    h.init();
    // Read before the request is made, so the first packet's delay includes the start and the
    // connection.
    const auto start = h.clock.steadyNow();
    h.request([&](ServerRequest& r) {
      r.TransferType = c.type;
      r.ZepVolume = kVolume;
      r.ZepFileName = "ABC";
      r.ZepPassword = "PW";
      r.ZepFileType = 512;
      // Both texts are set for the delete as well, whose confirmation must leave them out.
      r.RenameText1 = "XYZ   ";
      r.RenameText2 = "QQ    ";
    });
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_TRUE(h.logged(c.line)) << ::testing::PrintToString(h.lines);
    std::vector<std::string> names;
    const auto volumes = h.node.volumes();
    for (const auto& f : volumes[0].files) names.push_back(f.name);
    EXPECT_EQ(names, c.namesAfter);
    const bool rename = c.type == kRename;
    // Two packets make up the whole exchange, the request and its confirmation; no records travel.
    ASSERT_EQ(h.sent.size(), 2u);
    // The margin of 0.1 second is one tick.
    EXPECT_NEAR(std::chrono::duration<double>(h.sentAt[0] - start).count(),
                std::chrono::duration<double>(c.firstPacketAfter).count(), 0.1);
    // The upper part tells delete from rename, and the lower 16 bits hold the file type: 0x440200
    // for the delete and 0x840200 for the rename of type 512.
    const std::uint32_t operation = ((rename ? 0x84u : 0x44u) << 16) | 512;
    EXPECT_EQ(lp::decodeServerPacket(h.sent[0]).packet,
              lp::ServerPacket(lp::SendRequest{std::uint8_t(rename ? 0x80 : 0x40), operation, "ABC   ", "PW    ", "D00001"}));
    ASSERT_EQ(h.sent[1].size(), c.confirmationSize);
    EXPECT_EQ(lp::decodeServerPacket(h.sent[1]).packet,
              lp::ServerPacket(lp::Confirmation{operation, "ABC   ", "PW    ", "D00001", rename, rename ? "XYZ   " : "",
                                                rename ? "QQ    " : ""}));
    if (rename) {
      // The renamed file keeps its place behind KEEP, and its password is stored without the
      // blanks that filled it.
      EXPECT_EQ(h.node.volumes()[0].files[1].password, "QQ");
    }
    const auto n = without(h.noticeNumbers(), {WM_FT_STATUS});
    EXPECT_EQ(n, c.endNotices);
    // After a delete the link stays open, after a rename it is closed.
    EXPECT_EQ(h.linkOpen, c.linkKept);
  }
}

TEST(ServerDeleteRename, BadNamesAndMissingFilesEndTheRequest) {
  struct Case {
    const char* what;
    int type;
    std::string name, renameText1;
    std::string line;
    bool sent;
  };
  // A name with small letters, old or new, is caught before an S0 goes out. A missing file and a
  // new name already in use are found by the node, so there the S0 was sent.
  const Case cases[] = {
      {"delete of a missing file", kDelete, "NONE", "XYZ",
       "Zep Ferrule error -- Illegal FCB or address or file does not exist. 0100.", true},
      {"a lower-case name", kDelete, "abc", "XYZ", "Error: Illegal character a at position 1 in Ferrule name abc!",
       false},
      {"a lower-case new name", kRename, "ABC", "xyz", "Error: Illegal character x at position 1 in Ferrule name xyz!",
       false},
      {"a new name taken", kRename, "ABC", "KEEP", "Zep error -- File exists but overwrite not specified. 0214.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h({ZepVolume{kVolume, {ZepFile::generated("KEEP", 512, 1, 3), ZepFile::generated("ABC", 512, 1, 3)}, {}}});
    h.init();
    h.request([&](ServerRequest& r) {
      r.TransferType = c.type;
      r.ZepVolume = kVolume;
      r.ZepFileName = c.name;
      r.ZepPassword = "PW";
      r.RenameText1 = c.renameText1;
      r.RenameText2 = "PW";
    });
    ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
    EXPECT_TRUE(h.logged(c.line)) << ::testing::PrintToString(h.lines);
    EXPECT_EQ(h.sentPackets('S', '0').size(), c.sent ? 1u : 0u);
    // Both files are still there, and the second still has its old name.
    EXPECT_EQ(h.node.volumes()[0].files.size(), 2u);
    EXPECT_EQ(h.node.volumes()[0].files[1].name, "ABC");
  }
}

// ---- bad packets ---------------------------------------------------------------------

// Mutated C, M and S packets of the node: whatever they say, the server
// neither crashes nor writes outside the request's folder, and the request
// comes to an end or waits for its watchdog.
TEST(ServerRequests, FuzzedPacketsNeverCrashOrWriteOutsideTheFolder) {
  // The request's folder lies one level below the folder that is searched, so a file that climbs
  // out of it by one step is still found.
  const fs::path root = scratch() / "fuzz";
  const fs::path in = root / "in";
  // A fixed seed makes each run go through the same rounds, so the round number in a failure
  // message can be reached again.
  Fuzz fuzz(20040827);
  const auto pick = [&](int n) { return fuzz.pick(n); };
  // Takes the packets by value and gives back the changed copies.
  const auto mutate = [&](std::vector<Bytes> packets, char letter) {
    fuzz.mutate(packets, letter, 10);
    return packets;
  };
  // Dates a node might send that go into a dated image name: one proper date, two that try to
  // climb out of the folder with either slash, ten zero bytes and one with too many parts.
  const std::string dates[] = {"08/27/2004", "../../x/..", "..\\..\\x\\..", std::string(10, '\0'), "1/2/3/4/56"};
  const fs::path copy = catalogCopy("fuzz.mdb");
  for (int round = 0; round < 300; ++round) {
    fs::remove_all(root);
    fs::create_directories(in);
    writeFile(in / "SRC", bytesOf("ABC\r\nDEF\r\n"));
    // 0 is a catalog, 1 a memory read and 2 a send.
    const int kind = pick(3);
    Harness h;
    if (kind == 0) {
      lp::CatalogBlock first{false, "D00001", 3, 1, {"ONE", "TWO"}};
      lp::CatalogBlock last{true, "D00001", 3, 2, {std::string(90, 'X')}};
      const auto packets = mutate({lp::encode(lp::NodePacket{first}), lp::encode(lp::NodePacket{last})}, 'C');
      // The packets are copied into the answer, because they go out of scope before the request
      // runs.
      h.answer = [packets](const Bytes& p) { return p[0] == 'C' && p[1] == '0' ? packets : std::vector<Bytes>{}; };
    } else if (kind == 1) {
      // The first of two blocks, with two of the four words the request asks for; the second is a
      // copy marked as last and numbered 2.
      lp::MemoryBlock first{false, dates[pick(5)], "14:03:22", 3, 0, 8, 0, 4, 1, {1, 2}};
      lp::MemoryBlock last = first;
      last.last = true;
      last.block = 2;
      const auto packets = mutate({lp::encode(lp::NodePacket{first}), lp::encode(lp::NodePacket{last})}, 'M');
      h.answer = [packets](const Bytes& p) { return p[0] == 'M' && p[1] == '0' ? packets : std::vector<Bytes>{}; };
    } else {
      const auto steps = mutate({lp::encode(lp::NodePacket{lp::StepPacket{'S', '1'}}),
                                 lp::encode(lp::NodePacket{lp::StepPacket{'S', pick(2) ? '1' : '5'}})},
                                'S');
      // Hands out one step for each S packet of the server, in order, and nothing once they are
      // used up. The counter lives inside the function, hence mutable.
      h.answer = [steps, n = std::size_t(0)](const Bytes& p) mutable -> std::vector<Bytes> {
        if (p[0] != 'S' || n >= steps.size()) return {};
        return {steps[n++]};
      };
    }
    h.init();
    h.request([&](ServerRequest& r) {
      r.TransferType = kind == 0 ? kCatalog : kind == 1 ? kMemoryRead : kSend;
      r.ZepVolume = kVolume;
      r.ZepFileName = "NEW";
      r.ZepPassword = "PW";
      r.NTPath = in.string() + "/";
      r.NTFile = kind == 2 ? "SRC" : "";
      r.KestraCatalogName = copy.string();
      r.DeviceNumber = 3;
      r.Wordlength = 4;
      // In about half of the rounds the date from the node's packet becomes part of the file name,
      // which is where the climbing dates would act.
      r.AppendDateFlag = pick(2);
      r.OverWriteFlag = true;
    });
    // Six seconds of server time. The end is not asked for, since a request may rightly still be
    // waiting for its watchdog.
    h.tick(60);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path() == in) continue;
      // Whatever was written must be a plain file directly in the request's folder; a new
      // subfolder fails too.
      ASSERT_EQ(e.path().parent_path(), in) << "round " << round << ": " << e.path();
      ASSERT_TRUE(e.is_regular_file()) << "round " << round << ": " << e.path();
    }
    // A send only reads its source, and no image or catalog may land on top of it although
    // overwriting is allowed.
    ASSERT_EQ(fileBytes(in / "SRC"), bytesOf("ABC\r\nDEF\r\n")) << "round " << round;
  }
}

}  // namespace
