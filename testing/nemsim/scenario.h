// A node scenario: what a simulated node reports about itself. Read from a
// small text file so that a demo or a test can describe a node in a few
// lines:
//
//   # comment
//   node NEM01 10.0.0.1              the node's name (board ID) and address
//   port 50020 10.0.0.5 WS-ONE DESK  a connected device port: workstation
//                                    address, then its description
//   lyr2 50441 10.0.0.6 CONSOLE      a connected Lyr2 channel (50440..50513)
//   revision 50020 0x0102            the software revision of a port's workstation
//   state 50320 0                    a device port's raw state word (port and
//                                    lyr2 lines report 1)
//
// and what the query service answers to other commands (whole reply, the
// header's length counted for it; at most 50,000 bytes):
//
//   reply 31 PERF\x00DATA\r\n         a reply body as text (escapes as for say)
//   reply-hex 150 01 02 FF           a reply body as bytes
//
// and what its device ports do with the stations that link to them (any
// link port not named takes every hello):
//
//   link 50040 refuse 32816          refuse every hello with this ERR_ code
//   link 50060 in-use                the same with ERR_DEV_INUSE
//   link 50080 silent                hear the hello, never answer it
//   say 50020 READY\r\n              played to every station that links up,
//   pause 50020 250                  in order: text (escapes \r \n \t \\ \xHH,
//   hex 50020 1B 48                  \x23 for #), a pause in milliseconds,
//   value 50020 7                    bytes, a value for the station,
//   fault 50020 reset                or a fault: reset, hangup, silence,
//                                    deaf (reads nothing more), badlength,
//                                    close [CODE]
//   pause 50100 5000 fill 250        a pause in which a fill byte (NUL, which
//                                    a station shows nothing for) goes out
//                                    every 250 ms
//   ly2 50440 ClearScreen; At 0 0; Text "HELLO"   Lyr2 host commands by
//                                    name (outside/ly2command/ENCODING.md)
//   ly2start 50440 ClearScreen; At 0 0; Text "HELLO"   Lyr2 host commands
//                                    sent in answer to each link-start
//                                    request of a Lyr2 station on the
//                                    channel (its screen, as a host sends)
//   ly2repeat 50440 500 RequestPage  the same, the commands that many times
//   ly2cut 50440 3                   later ly2 lines of the port go out in
//                                    blocks of that many bytes
//   lines 50000 1000 rate 200 ff 63  numbered printer lines "LINE 000001"
//                                    CR LF, a form feed after every 63rd;
//                                    with a rate, lines a second in tenth-
//                                    second slices; without one, a burst
//   link 50530 in-use 2 [confirm]    refuse only the first 2 hellos (of the
//                                    first or the confirming connect step)
//   link 50530 retry 1               refuse the first confirming hello with
//                                    ERR_WRONG_INT (connect again at once)
//   repeat 50020                     the port's steps after this line play
//                                    again and again while the link is up
//                                    (they must hold a pause); once a port
//   answer 50020 HEARD\r\n           sent back for each line a linked
//                                    station sends (ended by CR, LF or CR LF)
//
// and the file transfer's volumes and files (link port 50530):
//
//   volume D00001                    a volume (an id beginning with D or V)
//   file ABC PW 130 20040827         a file on it: name, password, type, date
//   record LINE1                     a record of the last file (escapes as for
//                                    say; NUL-filled to 3-byte units; none: an
//                                    empty record)
//   records 1000 765                 that many generated records of that size
//   ftfault status 0xF05 at 1 times 2   what the node does to requests of the
//   ftfault silence|quiet|reset at 3    last volume, file or memory device in
//   ftfault lie count|length|word at 2  place of that block or answer: a
//                                    status, silence, no more packets (polls
//                                    answered), a reset, a lying packet;
//                                    "times N" for the first N requests only
//
// and the memory the node reads and the way it answers:
//
//   memory 3 4096                    a memory device: number, words (each
//                                    word generated unless set)
//   word 512 0x123456 7              words of the last device from an address
//   clock 08/27/2004 14:03:22        the node's date and time (without it:
//                                    08/27/2004 14:03:22 in memory reads,
//                                    and a file sent dated the day it comes)
//   catalog-block 20                 catalog and media lines to a block
//
// Descriptions and names are at most 24 characters; codes are decimal or
// 0x hexadecimal.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "executive_services/common/node_query.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"

namespace vor::nemsim {

struct Scenario {
  std::string nodeName;
  std::uint32_t nodeAddress = 0;
  struct Device {
    int port;
    nodequery::Connection connection;
  };
  std::vector<Device> devices;
  // Revision and raw state words by port.
  std::map<int, std::uint32_t> revisions;
  std::map<int, std::uint32_t> states;
  // Whole replies (header included) of the query service by command.
  std::map<int, std::vector<std::uint8_t>> replies;
  // Device ports with a plan of their own.
  std::map<int, PortPlan> links;
  // What device ports send back for each line a station sends.
  std::map<int, std::vector<std::uint8_t>> answers;
  // What Lyr2 channels send back for each link-start request.
  std::map<int, std::vector<std::uint8_t>> linkStartAnswers;
  // Hellos refused before a port's plan applies.
  std::map<int, std::vector<HelloRefusal>> helloRefusals;
  // The file transfer's volumes and memory, and how it answers.
  std::vector<ZepVolume> volumes;
  std::vector<MemoryDevice> memory;
  std::string nodeDate, nodeTime;  // empty: the node's own
  std::size_t catalogBlockEntries = kDefaultCatalogBlockEntries;

  // The status body the node serves for this scenario.
  std::vector<std::uint8_t> statusBody() const;
};

struct ScenarioResult {
  bool ok = false;
  Scenario scenario;
  std::string error;  // "line N: ..." when !ok
};

ScenarioResult parseScenario(const std::string& text);

// A file transfer node serving the scenario's volumes and memory as it says.
std::unique_ptr<FileTransferNode> FileTransferNodeFor(const Scenario& scenario);

}  // namespace vor::nemsim
