// The device ports of a simulated Nem node: the link ports of the node port
// plan on one loopback address, speaking the link transport of the network
// link control (outside/link_control/PROTOCOL.md). Each port accepts or
// refuses hellos as its plan says (and refuses a second station while one is
// linked), answers polls, plays its script to every station that links up
// (bytes with pauses between, values, faults) and records what the stations
// send (a recent window of it). A test can also send to a live link and
// break it on the spot. A connection that sends no hello within a few
// seconds is dropped.
//
// On a Lyr2 channel the node answers each link-start request of a station
// (the function code 9 line every Lyr2 station sends once linked, see
// outside/link_control/PROTOCOL.md) with what setLinkStartAnswer gives, as
// a host answers it with its screen.
//
// The node's file transfer (volumes, catalogs, memory) plugs in as a packet
// handler on its port (setPacketHandler): every packet a station sends there
// is handed to it, and the packets it returns go back in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "outside/link_control/frames.h"

namespace vor::nemsim {

inline constexpr int kFileTransferPort = 50530;

// Ports of the plan that take links: the line printer's 50000 and 50010,
// the typers' and Lyr1 stations' 50020 to 50420 in steps of 20, the Lyr2
// channels 50440 to 50513 (four to a group port) and the file transfer's
// 50530.
bool isLinkPort(int port);
std::vector<int> linkPorts();

enum class HelloPolicy { Accept, Refuse, Silent };

// Each takes effect after what is already queued for the station.
enum class LinkFault {
  Reset,      // the connection is reset
  Hangup,     // closed in order without a word
  Close,      // a Close frame with a code, then closed
  Silence,    // nothing more is sent and polls go unanswered; the connection stays
  BadLength,  // a frame header announcing more than any frame may carry
  Deaf,       // nothing more is read from the station (its sends pile up); the node still sends
};

struct ScriptStep {
  // Repeat marks where the script starts again once played to its end.
  enum class Kind { Bytes, Pause, Value, Fault, Repeat };
  Kind kind = Kind::Bytes;
  std::vector<std::uint8_t> bytes;    // Bytes
  std::chrono::milliseconds pause{};  // Pause
  std::int32_t number = 0;            // Value: the value; Fault Close: the code
  LinkFault fault = LinkFault::Reset; // Fault
  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;

  static ScriptStep send(std::vector<std::uint8_t> b) { return {Kind::Bytes, std::move(b), {}, 0, {}}; }
  static ScriptStep wait(std::chrono::milliseconds d) { return {Kind::Pause, {}, d, 0, {}}; }
  static ScriptStep value(std::uint16_t v) { return {Kind::Value, {}, {}, v, {}}; }
  static ScriptStep breakWith(LinkFault f, std::int32_t code = 0) { return {Kind::Fault, {}, {}, code, f}; }
  static ScriptStep repeatFromHere() { return {Kind::Repeat, {}, {}, 0, {}}; }
};

// The first `times` hellos of one connect step refused with a code, after
// which the port takes them as its plan says.
struct HelloRefusal {
  linkcontrol::HelloStep step = linkcontrol::HelloStep::Open;
  std::int32_t code = 0;
  int times = 1;
  friend bool operator==(const HelloRefusal&, const HelloRefusal&) = default;
};

struct PortPlan {
  HelloPolicy hello = HelloPolicy::Accept;
  std::int32_t refuseCode = 0;     // the node's ERR_ code, with Refuse
  std::vector<ScriptStep> script;  // played to every station that links up
  friend bool operator==(const PortPlan&, const PortPlan&) = default;
};

// What a port's packet answerer returns for one packet: the packets to send
// back, in order, then perhaps a fault of the link.
struct PacketAnswer {
  std::vector<std::vector<std::uint8_t>> packets;
  std::optional<LinkFault> fault;
  std::int32_t faultCode = 0;  // for LinkFault::Close
};

// A hello as the node took it, and its answer: the link, a ticket, a
// refusal with its code, or nothing (a silent port).
struct HelloSeen {
  linkcontrol::Hello hello;
  enum class Answer { Accepted, Ticket, Refused, None } answer = Answer::None;
  std::int32_t code = 0;  // the ticket or the refusal's code
};

class DevicePorts {
 public:
  using PacketHandler = std::function<std::vector<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>& packet)>;
  using PacketAnswerer = std::function<PacketAnswer(const std::vector<std::uint8_t>& packet)>;
  using Log = std::function<void(const std::string&)>;

  // `nemid`: the identification the node gives in its acceptance.
  DevicePorts(std::string address, std::string nemid);
  ~DevicePorts();
  DevicePorts(const DevicePorts&) = delete;
  DevicePorts& operator=(const DevicePorts&) = delete;

  // Binds and listens on `ports` (all link ports when empty); false with
  // `error` set when one cannot be had.
  bool start(const std::vector<int>& ports = {}, std::string* error = nullptr);
  void stop();

  // The plan for hellos and links that come from now on.
  void setPlan(int port, PortPlan plan);
  // Sent back for every line a linked station sends on `port` (ended by CR,
  // LF or CR LF); empty: nothing.
  void setAnswer(int port, std::vector<std::uint8_t> answer);
  // Sent back for every link-start request a Lyr2 station sends on `port`
  // (a Lyr2 channel); empty: nothing.
  void setLinkStartAnswer(int port, std::vector<std::uint8_t> answer);
  // Hellos refused before the plan applies (counted from now on).
  void setHelloRefusals(int port, std::vector<HelloRefusal> refusals);
  // Runs on the node's thread with its lock held: it must not call back in.
  void setPacketHandler(int port, PacketHandler handler);
  // The same, for an answerer that may also break the link (it takes the
  // place of a packet handler).
  void setPacketAnswerer(int port, PacketAnswerer answerer);
  // Lines about links taken, refused and lost (for the command's output).
  void setLog(Log log);

  // The link up on `port` now, if any: send bytes (as data frames of at
  // most 12,276 bytes, each a packet on a packet link) or a value, or break
  // it. False when no station is linked there (or, for sending, the link
  // has been silenced).
  bool linked(int port) const;
  bool send(int port, std::span<const std::uint8_t> bytes);
  // The same for a feeder on a thread of its own that sends more than the
  // station takes at once: it writes to the socket itself and waits while
  // the socket is full, as a plain writer does, so nothing piles up in the
  // node; it returns once all has gone out (false also when the link goes
  // meanwhile).
  bool sendPaced(int port, std::span<const std::uint8_t> bytes);
  bool sendValue(int port, std::uint16_t value);
  bool inject(int port, LinkFault fault, std::int32_t code = 0);

  // What the stations did on `port`, over all their links: of the bytes and
  // packets sent, the most recent (about a mebibyte, at least the last
  // packet).
  std::vector<std::uint8_t> received(int port) const;
  std::vector<std::vector<std::uint8_t>> packets(int port) const;
  std::vector<HelloSeen> hellos(int port) const;
  int links(int port) const;   // links accepted
  int polls(int port) const;   // polls answered
  int closes(int port) const;  // Close frames from stations
  int linkStarts(int port) const;  // Lyr2 link-start requests heard
  // Connections the node could not take (no descriptors left, say).
  int acceptFailures() const;

  const std::string& address() const { return address_; }

 private:
  struct Link;
  struct Port;

  void serve();
  void accept(Port& port);
  void onReadable(Link& link);
  void record(Port& port, const std::vector<std::uint8_t>& payload);
  // Looks for link-start requests in what a Lyr2 station sent and answers
  // them.
  void heardFromLyr2(Link& link, const std::vector<std::uint8_t>& payload);
  void onFrame(Link& link, linkcontrol::Frame& frame);
  void onHello(Link& link, const linkcontrol::Frame& frame);
  void linkUp(Link& link);
  void play(Link& link);
  void applyFault(Link& link, LinkFault fault, std::int32_t code);
  void writeOut(Link& link);
  void drop(Link& link, const std::string& why);
  void queue(Link& link, const std::vector<std::uint8_t>& frame);
  // Data frames of `bytes`, with the lock held: straight to the socket
  // while nothing waits before them, the rest queued.
  void queueData(Link& link, std::span<const std::uint8_t> bytes);
  // With nothing queued: writes what the socket takes at once, a frame cut
  // short leaving its rest queued; the payload bytes dealt with.
  std::size_t writeData(Link& link, std::span<const std::uint8_t> bytes);
  Link* upLink(int port) const;
  void log(const std::string& line);
  void wake();

  const std::string address_;
  const std::string nemid_;
  int wakeFd_ = -1;
  std::thread thread_;
  bool quit_ = false;

  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Port>> ports_;
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<std::uint8_t> staging_;  // frames on their way to a socket
  Log log_;
  std::int32_t nextTicket_ = 4711;
  int acceptFailures_ = 0;
};

}  // namespace vor::nemsim
