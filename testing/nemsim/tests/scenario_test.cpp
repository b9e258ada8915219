/*
 * Scenario text goes through parseScenario, and the tests compare the result with exact expected
 * values: the status body built from it, link plans and scripts, query replies, volumes, memory
 * devices or the error text. A good parse sets ok and fills the scenario; a bad one clears ok and
 * leaves a message that is matched word for word. Order within the text matters, because lines
 * append to a port's script, attach to the volume, file or memory device named before them, or
 * change how later lines are cut. The tests share no state, so they can run in any order.
 */
#include "testing/nemsim/scenario.h"

#include <gtest/gtest.h>

using namespace vor::nemsim;
using vor::nodequery::StatusBody;

TEST(NemsimScenario, ReadsNodeDevicesAndLyr2Channels) {
  auto r = parseScenario(
      "# demo node\n"
      "node NEM01 10.0.0.1\n"
      "port 50020 10.0.0.5 WS-ONE DESK   # trailing comment\n"
      "\n"
      "lyr2 50441 10.0.0.6 CONSOLE\n"
      "port 50000 10.0.0.7\n");
  // ASSERT rather than EXPECT: it ends the test on a failed parse, so the lookups below don't run
  // on a scenario that was not filled and the parser's message is what gets printed.
  ASSERT_TRUE(r.ok) << r.error;
  StatusBody body(r.scenario.statusBody());
  EXPECT_EQ(body.nodeName(), "NEM01");
  EXPECT_EQ(body.nodeAddress(), 0x0A000001u);
  // The description is the rest of the line, inner blank included, with the comment and the blanks
  // before it removed.
  EXPECT_EQ(body.port(50020)->description, "WS-ONE DESK");
  EXPECT_TRUE(body.port(50441)->connected);
  // A channel the text does not mention can still be looked up in the body; it is there but not
  // connected.
  EXPECT_FALSE(body.port(50440)->connected);
  // The description is optional: without one the port is still connected and its text is empty.
  EXPECT_EQ(body.port(50000)->description, "");
  EXPECT_TRUE(body.port(50000)->connected);
}

TEST(NemsimScenario, ReadsLinkPlansAndScripts) {
  auto r = parseScenario(
      "link 50040 refuse 0x8070\n"
      "link 50060 in-use\n"
      "link 50080 silent\n"
      "link 50441 accept\n"
      "say 50020 READY\\r\\n\\x23 \\\\ end   # comment\n"
      "pause 50020 250\n"
      "hex 50020 1b 00 FF\n"
      "value 50020 65535\n"
      "fault 50020 close 32896\n"
      "fault 50530 silence\n"
      "fault 50010 deaf\n");
  ASSERT_TRUE(r.ok) << r.error;
  const auto& links = r.scenario.links;
  EXPECT_EQ(links.at(50040), (PortPlan{HelloPolicy::Refuse, 0x8070, {}}));
  // A bare in-use is shorthand for a refusal with code 0x8030. With a count after it the line
  // means something else and goes to helloRefusals instead.
  EXPECT_EQ(links.at(50060), (PortPlan{HelloPolicy::Refuse, 0x8030, {}}));
  EXPECT_EQ(links.at(50080).hello, HelloPolicy::Silent);
  EXPECT_EQ(links.at(50441).hello, HelloPolicy::Accept);
  // Comments are cut off before escapes are decoded, so \x23 yields a '#' in the text while the
  // plain '#' later in the line starts the comment. The doubled backslash becomes one, and the
  // blanks before the comment are dropped.
  const std::string said = "READY\r\n# \\ end";
  // The say, pause, hex, value and fault lines for one port build a single script in the order
  // written. Hex digits may be in either case, and the close fault keeps its optional code, 32896,
  // which the faults below leave out.
  EXPECT_EQ(links.at(50020).script,
            (std::vector<ScriptStep>{ScriptStep::send({said.begin(), said.end()}),
                                     ScriptStep::wait(std::chrono::milliseconds(250)),
                                     ScriptStep::send({0x1B, 0x00, 0xFF}), ScriptStep::value(65535),
                                     ScriptStep::breakWith(LinkFault::Close, 32896)}));
  EXPECT_EQ(links.at(50530).script, std::vector<ScriptStep>{ScriptStep::breakWith(LinkFault::Silence)});
  EXPECT_EQ(links.at(50010).script, std::vector<ScriptStep>{ScriptStep::breakWith(LinkFault::Deaf)});
}

// A ly2cut line holds for its own port and only for ly2 lines that come after it, so moving one
// within the text changes the expected blocks.
TEST(NemsimScenario, Lyr2LinesAreEncodedAndCutIntoBlocks) {
  auto r = parseScenario(
      "ly2 50440 ClearScreen; At 5 2; Text \"AB\"\n"
      "ly2cut 50440 3\n"
      "ly2 50440 SetCursor 79 47; RequestPage\n"
      "ly2cut 50441 5\n"
      "ly2repeat 50441 3 RequestPage\n");
  ASSERT_TRUE(r.ok) << r.error;
  const auto& script = r.scenario.links.at(50440).script;
  using B = std::vector<std::uint8_t>;
  // The first line comes before the cut and stays one block of 6 bytes. The second also encodes to
  // 6 bytes, 1B 43 F7 CF 1B 70, but falls under the cut of 3 and becomes two sends. The cut counts
  // bytes only and may split an element: SetCursor's last byte, CF, opens the second block.
  EXPECT_EQ(script, (std::vector<ScriptStep>{ScriptStep::send(B{0x1B, 0x45, 0xE1, 0x05, 0x41, 0x42}),
                                             ScriptStep::send(B{0x1B, 0x43, 0xF7}), ScriptStep::send(B{0xCF, 0x1B, 0x70})}));
  // Repeats are joined before they are cut: RequestPage is 2 bytes, three of them make 6, and a
  // cut of 5 gives blocks of 5 and 1.
  EXPECT_EQ(r.scenario.links.at(50441).script,
            (std::vector<ScriptStep>{ScriptStep::send(B{0x1B, 0x70, 0x1B, 0x70, 0x1B}), ScriptStep::send(B{0x70})}));
  // A repeat count of zero, a missing count and a missing element are all refused.
  for (const char* bad : {"ly2repeat 50441 0 RequestPage", "ly2repeat 50441 RequestPage", "ly2repeat 50441 2"})
    EXPECT_FALSE(parseScenario(bad).ok) << bad;
}

TEST(NemsimScenario, PrinterLinesInBurstsOrPaced) {
  auto r = parseScenario("lines 50000 5 ff 2\nlines 50010 25 rate 100 ff 7\n");
  ASSERT_TRUE(r.ok) << r.error;
  using B = std::vector<std::uint8_t>;
  const std::string burst = "LINE 000001\r\nLINE 000002\r\n\fLINE 000003\r\nLINE 000004\r\n\fLINE 000005\r\n";
  EXPECT_EQ(r.scenario.links.at(50000).script, std::vector<ScriptStep>{ScriptStep::send(B(burst.begin(), burst.end()))});
  // 100 lines a second: slices of 10 lines, 100 ms apart; the last slice short.
  const auto& paced = r.scenario.links.at(50010).script;
  // 25 lines make slices of 10, 10 and 5 with a wait between neighbours and none after the last:
  // three sends and two waits.
  ASSERT_EQ(paced.size(), 5u);
  EXPECT_EQ(paced[1], ScriptStep::wait(std::chrono::milliseconds(100)));
  std::string all;
  // Joining the steps checks the text regardless of where the slices fall; wait steps must carry
  // no bytes for the counts below to hold.
  for (const auto& step : paced) all.append(step.bytes.begin(), step.bytes.end());
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 25);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\f'), 3);
  EXPECT_TRUE(all.ends_with("LINE 000025\r\n"));
}

TEST(NemsimScenario, BadInputIsALineNumberedError) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"nodes X 1.2.3.4", "line 1: unknown keyword 'nodes'"},
      {"node X", "line 1: expected: node NAME ADDRESS"},
      {"node X 1.2.3", "line 1: bad node address '1.2.3'"},
      {"node ABCDEFGHIJKLMNOPQRSTUVWXY 1.2.3.4", "line 1: node name longer than 24 characters"},
      {"\nport 50020", "line 2: expected: port PORT ADDRESS [DESCRIPTION]"},
      {"port 5002x 1.2.3.4", "line 1: bad port '5002x'"},
      {"port 99999999999 1.2.3.4", "line 1: bad port '99999999999'"},
      {"port 50025 1.2.3.4", "line 1: 50025 is not a device port of the node port plan"},
      {"port 50550 1.2.3.4", "line 1: 50550 is not a device port of the node port plan"},
      {"port 50440 1.2.3.4", "line 1: 50440 is not a device port of the node port plan"},
      {"lyr2 50444 1.2.3.4", "line 1: 50444 is not a Lyr2 channel of the node port plan"},
      {"port 50020 1.2.3.4 ABCDEFGHIJKLMNOPQRSTUVWXY", "line 1: description longer than 24 characters"},
      {"port 50020 300.2.3.4", "line 1: bad workstation address '300.2.3.4'"},
      {"link 50030 accept", "line 1: 50030 is not a link port of the node port plan"},
      {"say 50550 hi", "line 1: 50550 is not a link port of the node port plan"},
      {"link -50020 accept", "line 1: bad port '-50020'"},
      {"link", "line 1: expected: link PORT ..."},
      {"link 50020 refuse", "line 1: expected: link PORT accept|silent|in-use|refuse CODE"},
      {"link 50020 refuse 0", "line 1: expected: link PORT accept|silent|in-use|refuse CODE"},
      {"link 50020 refuse 0x", "line 1: expected: link PORT accept|silent|in-use|refuse CODE"},
      {"link 50020 maybe", "line 1: expected: link PORT accept|silent|in-use|refuse CODE"},
      {"say 50020", "line 1: say wants a text"},
      {"say 50020 bad\\q", "line 1: unknown escape \\q"},
      {"say 50020 cut\\x4", "line 1: \\x wants two hexadecimal digits"},
      {"say 50020 lone\\", "line 1: text ends in a lone backslash"},
      {"hex 50020 1G", "line 1: bad byte '1G'"},
      {"hex 50020 100", "line 1: bad byte '100'"},
      {"hex 50020", "line 1: hex wants bytes"},
      {"ly2 50440 Bogus", "line 1: no element \"Bogus\""},
      {"ly2cut 50440 0", "line 1: expected: ly2cut PORT BYTES"},
      {"lines 50000 0", "line 1: expected: lines PORT COUNT [rate LINES-A-SECOND] [ff EVERY]"},
      {"lines 50000 10 rate", "line 1: expected: lines PORT COUNT [rate LINES-A-SECOND] [ff EVERY]"},
      {"lines 50000 10 ff 0", "line 1: expected: lines PORT COUNT [rate LINES-A-SECOND] [ff EVERY]"},
      {"lines 50000 10 ff 2 ff 3", "line 1: expected: lines PORT COUNT [rate LINES-A-SECOND] [ff EVERY]"},
      {"pause 50020 -5", "line 1: expected: pause PORT MILLISECONDS"},
      {"pause 50020 99999999", "line 1: expected: pause PORT MILLISECONDS"},
      {"value 50020 65536", "line 1: expected: value PORT 0..65535"},
      {"fault 50020 explode", "line 1: expected: fault PORT reset|hangup|silence|deaf|badlength|close [CODE]"},
      {"fault 50020 reset 5", "line 1: expected: fault PORT reset|hangup|silence|deaf|badlength|close [CODE]"},
  };
  for (const auto& c : cases) {
    auto r = parseScenario(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error);
  }
  // Arbitrary bytes never crash the reader.
  std::string noise;
  // 7919 is odd, so each run of 256 steps yields every byte value once, NUL and newline included;
  // 4096 bytes make 16 such runs. Only the return from the parser matters here, not its verdict.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) % 256));
  (void)parseScenario(noise);
}

TEST(NemsimScenario, ReadsRevisionsStatesAndQueryReplies) {
  auto r = parseScenario(
      "port 50020 10.0.0.5 DESK\nrevision 50020 0x0102\nlyr2 50441 10.0.0.6 C\nrevision 50441 3\n"
      "state 50320 0\nstate 50560 0xFFFFFFFF\nreply 31 A\\x00B\\r\\n\nreply-hex 150 01 ff\n");
  ASSERT_TRUE(r.ok) << r.error;
  const auto body = r.scenario.statusBody();
  const StatusBody s(body);
  // A revision line applies to a port declared by either port or lyr2, and takes decimal or 0x
  // values.
  EXPECT_EQ(s.port(50020)->revision, 0x0102u);
  EXPECT_EQ(s.port(50441)->revision, 3u);
  // The state is looked up by slot, not by port: (50320 - 50000) / 10 = 32, and 50560 gives 56.
  // The second value shows that all 32 bits are kept.
  EXPECT_EQ(s.slotState(32), 0u);
  EXPECT_EQ(s.slotState(56), 0xFFFFFFFFu);
  // The parser puts a 12-byte header before the reply's data, and the header's eighth byte is the
  // total length: 12 + 5 = 17 here and 12 + 2 = 14 below. The escaped NUL is data and does not end
  // the text.
  EXPECT_EQ(r.scenario.replies.at(31),
            (std::vector<std::uint8_t>{0x50, 0, 0x51, 0x40, 6, 0, 0, 17, 0, 0, 0, 0, 'A', 0, 'B', '\r', '\n'}));
  EXPECT_EQ(r.scenario.replies.at(150), (std::vector<std::uint8_t>{0x50, 0, 0x51, 0x40, 6, 0, 0, 14, 0, 0, 0, 0, 1, 0xFF}));
  // State refuses 50441, a channel that revision accepts above. 0x100000000 is one past 32 bits,
  // and query number 256 is refused too.
  for (const char* bad : {"revision 50025 1", "state 50441 1", "state 50020 0x100000000", "reply 256 x",
                          "reply-hex 150 1G", "revision 50020"})
    EXPECT_FALSE(parseScenario(bad).ok) << bad;
}

TEST(NemsimScenario, ReadsTheFileTransfersVolumesFilesAndFaults) {
  auto r = parseScenario(
      "link 50530 in-use 2\n"
      "link 50530 in-use 1 confirm\n"
      "link 50530 retry 3\n"
      "volume D00001\n"
      "file ABC PW 130 20040827\n"
      "record LINE1\n"
      "record\n"
      "ftfault status 0xF05 at 1 times 2\n"
      "volume V00002\n"
      "file BIG PW 512 20010307\n"
      "records 1000 765\n"
      "ftfault lie count at 3\n"
      "ftfault quiet at 5\n");
  ASSERT_TRUE(r.ok) << r.error;
  using vor::linkcontrol::HelloStep;
  // Counted refusals pile up in the order written as step, code and times. In-use applies to the
  // Open step unless confirm is given; retry goes to the Confirm step with its own code, 0x80B0.
  EXPECT_EQ(r.scenario.helloRefusals.at(50530),
            (std::vector<HelloRefusal>{{HelloStep::Open, 0x8030, 2}, {HelloStep::Confirm, 0x8030, 1},
                                       {HelloStep::Confirm, 0x80B0, 3}}));
  ASSERT_EQ(r.scenario.volumes.size(), 2u);
  // Record text is filled with NULs to a multiple of 3 bytes, so LINE1 takes 6, while a bare
  // record line gives an empty record. The fault sits in the file because the file line was the
  // latest thing it could attach to.
  ZepFile abc{"ABC", "PW", 130, "20040827", {{'L', 'I', 'N', 'E', '1', 0}, {}}, 0, 0,
              {{TransferFault::Kind::Status, 1, 0xF05, 2}}};
  EXPECT_EQ(r.scenario.volumes[0], (ZepVolume{"D00001", {abc}}));
  const ZepFile& big = r.scenario.volumes[1].files.at(0);
  // A records line stores just a count and a size, from which the totals follow: 1000 * 765 =
  // 765000 bytes.
  EXPECT_EQ(big.recordCount(), 1000u);
  EXPECT_EQ(big.byteCount(), 765000u);
  // A fault written without times is stored with 0 in its last field.
  EXPECT_EQ(big.faults, (std::vector<TransferFault>{{TransferFault::Kind::LieCount, 3, 0, 0},
                                                    {TransferFault::Kind::Quiet, 5, 0, 0}}));
}

TEST(NemsimScenario, ReadsMemoryTheClockAndWhereFaultsGo) {
  auto r = parseScenario(
      "volume V00003\n"
      "ftfault status 0x800400 at 1\n"
      "memory 3 4096\n"
      "word 512 0x123456 7\n"
      "ftfault lie word at 2 times 1\n"
      "clock 08/27/2004 14:03:22\n"
      "catalog-block 2\n");
  ASSERT_TRUE(r.ok) << r.error;
  // No file line follows the volume, so the fault lands in the volume's own list. The later
  // ftfault comes after a memory line and goes to that device instead.
  EXPECT_EQ(r.scenario.volumes, (std::vector<ZepVolume>{{"V00003", {}, {{TransferFault::Kind::Status, 1, 0x800400, 0}}}}));
  // A word line fills consecutive addresses from the one given: 0x123456 at 512, then 7 at 513.
  EXPECT_EQ(r.scenario.memory, (std::vector<MemoryDevice>{
                                   {3, 4096, {{512, 0x123456}, {513, 7}}, {{TransferFault::Kind::LieWord, 2, 0, 1}}}}));
  EXPECT_EQ(r.scenario.nodeDate, "08/27/2004");
  EXPECT_EQ(r.scenario.nodeTime, "14:03:22");
  EXPECT_EQ(r.scenario.catalogBlockEntries, 2u);
}

TEST(NemsimScenario, BadFileTransferLinesAreLineNumberedErrors) {
  const std::string fault = "expected: ftfault status CODE|silence|quiet|reset|lie count|length|word at BLOCK [times N]";
  // Several cases sit just past a limit. 12222 is the next multiple of 3 after 12219, and 33554433
  // is one word over. In a 10-word device "word 9 1 2" fails on its second value, which would land
  // at address 10, and 0x1000000 needs 25 bits. Setup lines come first where a keyword needs a
  // volume, file or device, so that the last line is the one at fault.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"file ABC PW 130 20040827", "a file needs a volume line before it"},
      {"volume X00001", "expected: volume ID (up to 6 characters, beginning with D or V)"},
      {"volume D000001", "expected: volume ID (up to 6 characters, beginning with D or V)"},
      {"volume d00001", "expected: volume ID (up to 6 characters, beginning with D or V)"},
      {"volume D00001\nfile ABCDEFG PW 130 20040827", "expected: file NAME PASSWORD TYPE YYYYMMDD"},
      {"volume D00001\nfile ABC pw 130 20040827", "expected: file NAME PASSWORD TYPE YYYYMMDD"},
      {"volume D00001\nfile ABC PW 70000 20040827", "expected: file NAME PASSWORD TYPE YYYYMMDD"},
      {"volume D00001\nfile ABC PW 130 2004", "expected: file NAME PASSWORD TYPE YYYYMMDD"},
      {"volume D00001\nrecord X", "a record line needs a file line before it"},
      {"volume D00001\nfile A P 1 20040827\nrecord bad\\q", "unknown escape \\q"},
      {"volume D00001\nfile A P 1 20040827\nrecords 10 4", "expected: records COUNT SIZE (a multiple of 3, at most 12219)"},
      {"volume D00001\nfile A P 1 20040827\nrecords 10 12222", "expected: records COUNT SIZE (a multiple of 3, at most 12219)"},
      {"volume D00001\nfile A P 1 20040827\nrecords 1 3\nrecord X", "records come before a records line"},
      {"volume D00001\nfile A P 1 20040827\nftfault explode at 1", fault},
      {"volume D00001\nfile A P 1 20040827\nftfault status at 1", fault},
      {"volume D00001\nfile A P 1 20040827\nftfault status 0 at 1", fault},
      {"volume D00001\nfile A P 1 20040827\nftfault reset at 0", fault},
      {"volume D00001\nfile A P 1 20040827\nftfault reset at 2 times", fault},
      {"volume D00001\nfile A P 1 20040827\nftfault lie size at 2", fault},
      {"ftfault reset at 1", "a ftfault line needs a volume, file or memory line before it"},
      {"memory 3", "expected: memory DEVICE WORDS (at most 33554432 words)"},
      {"memory 3 33554433", "expected: memory DEVICE WORDS (at most 33554432 words)"},
      {"word 1 2", "a word line needs a memory line before it"},
      {"memory 3 10\nword 9 1 2", "expected: word ADDRESS VALUE... (24-bit values inside the device)"},
      {"memory 3 10\nword 1 0x1000000", "expected: word ADDRESS VALUE... (24-bit values inside the device)"},
      {"clock 8/27/2004 14:03:22", "expected: clock MM/DD/YYYY HH:MM:SS"},
      {"clock 08/27/2004 14.03.22", "expected: clock MM/DD/YYYY HH:MM:SS"},
      {"catalog-block 0", "expected: catalog-block LINES (1 to 100)"},
      {"link 50530 in-use 0", "expected: link PORT in-use TIMES [open|confirm] or link PORT retry TIMES"},
      {"link 50530 retry 2 open", "expected: link PORT in-use TIMES [open|confirm] or link PORT retry TIMES"},
      {"link 50530 in-use 2 later", "expected: link PORT in-use TIMES [open|confirm] or link PORT retry TIMES"},
  };
  for (const auto& c : cases) {
    auto r = parseScenario(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    // The faulty line is the last in each text and no text ends in a newline, so its number is the
    // count of newlines plus one. A new case must keep to this.
    const auto lines = std::count(c.text.begin(), c.text.end(), '\n') + 1;
    EXPECT_EQ(r.error, "line " + std::to_string(lines) + ": " + c.error) << c.text;
  }
}

TEST(NemsimScenarioRepeat, RepeatAndAnswerLines) {
  auto r = parseScenario(
      "say 50020 READY\\r\\n\n"
      "answer 50020 HEARD\\r\\n\n"
      "repeat 50020\n"
      "pause 50020 5000\n"
      "say 50020 TICK\\r\\n\n");
  ASSERT_TRUE(r.ok) << r.error;
  const PortPlan& plan = r.scenario.links.at(50020);
  const std::string ready = "READY\r\n", tick = "TICK\r\n", heard = "HEARD\r\n";
  // Repeat leaves a marker in the script: READY stands before it, and the pause and TICK after it
  // form the part to repeat. The answer line adds no step, though it was written between them.
  EXPECT_EQ(plan.script, (std::vector<ScriptStep>{ScriptStep::send({ready.begin(), ready.end()}),
                                                  ScriptStep::repeatFromHere(),
                                                  ScriptStep::wait(std::chrono::milliseconds(5000)),
                                                  ScriptStep::send({tick.begin(), tick.end()})}));
  // Answers are kept in their own map by port, apart from the script.
  EXPECT_EQ(r.scenario.answers.at(50020), std::vector<std::uint8_t>(heard.begin(), heard.end()));

  // The missing pause is reported by port without a line number, since a later line could still
  // supply it and the check has to wait for the end of the input. A pause before the repeat does
  // not count, nor does one of 0 ms. A second repeat for the same port is refused at its own line.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"repeat 50020\nsay 50020 TICK", "port 50020: what follows repeat needs a pause"},
      {"pause 50020 10\nrepeat 50020\nsay 50020 TICK\npause 50020 0", "port 50020: what follows repeat needs a pause"},
      {"repeat 50020\npause 50020 10\nrepeat 50020", "line 3: port 50020 repeats already"},
      {"repeat 50020 now", "line 1: expected: repeat PORT"},
      {"answer 50020", "line 1: answer wants a text"},
      {"answer 50025 HI", "line 1: 50025 is not a link port of the node port plan"},
  };
  for (const auto& c : cases) {
    auto bad = parseScenario(c.text);
    EXPECT_FALSE(bad.ok) << c.text;
    EXPECT_EQ(bad.error, c.error) << c.text;
  }
}

// A pause with fill: the pause in slices, a fill byte (NUL) after each
// whole one, the rest of the pause without one.
TEST(NemsimPauseFill, APauseWithFillSendsANulAfterEachWholeSlice) {
  using std::chrono::milliseconds;
  const ScriptStep nul = ScriptStep::send({0});
  // 750 is three whole slices of 250, so the script ends with a fill byte; 600 is two slices and a
  // remainder of 100, which gets none. The waits add up to the pause asked for, and a slice as
  // long as the whole pause is allowed.
  const struct {
    const char* text;
    std::vector<ScriptStep> script;
  } cases[] = {
      {"pause 50100 750 fill 250",
       {ScriptStep::wait(milliseconds(250)), nul, ScriptStep::wait(milliseconds(250)), nul,
        ScriptStep::wait(milliseconds(250)), nul}},
      {"pause 50100 600 fill 250",
       {ScriptStep::wait(milliseconds(250)), nul, ScriptStep::wait(milliseconds(250)), nul,
        ScriptStep::wait(milliseconds(100))}},
      {"pause 50100 40 fill 40", {ScriptStep::wait(milliseconds(40)), nul}},
      {"pause 50100 40", {ScriptStep::wait(milliseconds(40))}},
  };
  for (const auto& c : cases) {
    const auto r = parseScenario(c.text);
    // A failure here leaves the whole test, not just this round of the loop, so the case text is
    // printed to show where it stopped.
    ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
    EXPECT_EQ(r.scenario.links.at(50100).script, c.script) << c.text;
  }
  // The fill interval must lie between 1 and the pause length: 101 is over 100, and a pause of 0
  // leaves no valid interval at all, though without fill a pause of 0 is accepted.
  for (const char* bad : {"pause 50100 100 fill 0", "pause 50100 100 fill 101", "pause 50100 100 fill x",
                          "pause 50100 0 fill 1"}) {
    const auto r = parseScenario(bad);
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.error, "line 1: expected: pause PORT MILLISECONDS fill EVERY (1 to MILLISECONDS)") << bad;
  }
  // Any word other than fill gets the plain pause message, which does not mention the fill form.
  const auto r = parseScenario("pause 50100 100 every 10");
  EXPECT_EQ(r.error, "line 1: expected: pause PORT MILLISECONDS");
}
