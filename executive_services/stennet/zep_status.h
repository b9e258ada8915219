// The node connection status service's own logic, free of the bus: the list
// of nodes to query, one query run over them on a worker thread, the status
// records the run collects, and the answers IsDeviceConnected gives from
// them. Stennet's class ZepStat is a thin shell over one ZepStatus shared by
// all its objects.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "executive_services/common/node_query.h"
#include "executive_services/common/node_query_client.h"
#include "platform/clock/clock.h"

namespace vor::zepstat {

constexpr int kChannelCount = nodequery::kLyr2Groups * nodequery::kLyr2Channels;

// One device port or Lyr2 channel of a node, as the node reported it.
struct PortRecord {
  int port = 0;               // 0 for the slots a record leaves unfilled
  std::int32_t state = 0;     // the node's 32-bit state; 0 not connected
  std::string description;    // the workstation's description (UTF-8)
  std::string address;        // its address text ("---.---.---.---" for none)
};

// What one node answered to a status query.
struct NemStatusRecord {
  std::string nodeId;         // as loaded
  std::string nodeName;       // the node's board ID (UTF-8)
  std::string nodeAddress;    // the node's own address text
  // Device ports by slot; the Lyr2 slots 44..51 and the system slot 55 stay
  // unfilled: Lyr2 ports live in `channels`, slot 55 names the node itself.
  std::array<PortRecord, nodequery::kSlotCount> ports;
  // Lyr2 channels, 4 * group + channel.
  std::array<PortRecord, kChannelCount> channels;
};

// Decodes a status reply body (what follows the 12-byte header). A short
// body reads as zeros beyond its end.
NemStatusRecord decodeRecord(std::string nodeId, std::span<const std::uint8_t> body);

// IsDeviceConnected's answer. `status` is -1 when no records are held (no
// run has produced any), else 0; `answered` says whether a record answered
// for the port, and only then do the outputs carry anything.
struct DeviceAnswer {
  std::int32_t status = 0;
  bool answered = false;
  std::int32_t connected = 0;
  std::string description;
  std::string address;
};

// The first record (oldest first) whose node name, in upper case, equals
// `nodeName` answers: from the Lyr2 channel for a channel port (50440..50443,
// 50450..50453, ...), from the port's slot for any other device port of the
// node's plan (50000..50630 in steps of 10). The node's system port 50550,
// channel numbers 4..9 of a Lyr2 port and ports outside the plan get no
// answer.
DeviceAnswer answerFor(const std::vector<NemStatusRecord>& records, std::string_view nodeName, std::int32_t port);

// The errno number for a Winsock number that has one on Linux (10061 ->
// ECONNREFUSED 111, 10060 -> ETIMEDOUT 110); other numbers come back as
// they are (10094, the node closing the connection before its reply was
// complete, has no errno of its own).
int errnoFromWsa(int wsa);

// The ring log message for a failed query: " Connect Err = 111 IPAddr =
// 10.0.0.1" and its kin, by the step that failed, with the errno number.
std::string failureMessage(const nodequery::ExchangeResult& failed, const std::string& address);

class ZepStatus {
 public:
  struct Options {
    // The ring file the failure lines go to; empty: no lines are written.
    std::string ringFile;
    // Bound of each wait on a node: the wait for the connection, and the
    // deadline for the whole reply. A run ends within twice this per node.
    std::chrono::milliseconds nodeWait{30000};
  };

  explicit ZepStatus(Options options);
  // Ends a run in progress after its current node (whose waits are bounded).
  ~ZepStatus();
  ZepStatus(const ZepStatus&) = delete;
  ZepStatus& operator=(const ZepStatus&) = delete;

  // Adds a node to the query list of the next run. During a run the node
  // waits for the run after it.
  void loadNems(std::string nodeId, std::string address);

  // Starts a run over the query list on a new worker: the run replaces the
  // previous run's records and takes every node loaded so far. Asked during
  // a run, the request is queued: a further run follows at once over the
  // nodes loaded meanwhile, and the service stays busy until it is over.
  void getAllNemInfo(std::int32_t clientWindow);

  // No run in progress or queued.
  bool isDataReady() const;

  DeviceAnswer isDeviceConnected(std::string_view nodeName, std::int32_t port) const;

  std::vector<NemStatusRecord> records() const;
  std::size_t queuedNodes() const;

  // Takes no further runs and lets the run in progress end after its current
  // node. True when the worker has ended within `grace` (on the process
  // clock); false when a node still holds it.
  bool stop(clock::Duration grace);

 private:
  struct Entry {
    std::string id;
    std::string address;
  };
  void run();
  std::optional<NemStatusRecord> query(const Entry& node) const;
  void writeStatusLog(const std::string& message) const;

  const Options options_;
  mutable std::mutex mutex_;
  std::condition_variable_any idle_;
  std::deque<Entry> queries_;
  std::vector<NemStatusRecord> records_;
  bool busy_ = false;
  bool rerun_ = false;
  bool stopping_ = false;
  std::int32_t clientWindow_ = 0;  // kept, never used: nothing is posted back
  std::thread worker_;
};

}  // namespace vor::zepstat
