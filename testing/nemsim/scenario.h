// A node scenario: what a simulated node reports about itself. Read from a
// small text file so that a demo or a test can describe a node in a few
// lines:
//
//   # comment
//   node NEM01 10.0.0.1              the node's name (board ID) and address
//   port 50020 10.0.0.5 WS-ONE DESK  a connected device port: workstation
//                                    address, then its description
//   lyr2 50441 10.0.0.6 CONSOLE      a connected Lyr2 channel (50440..50513)
//
// Descriptions and names are at most 24 characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "executive_services/common/node_query.h"

namespace vor::nemsim {

struct Scenario {
  std::string nodeName;
  std::uint32_t nodeAddress = 0;
  struct Device {
    int port;
    nodequery::Connection connection;
  };
  std::vector<Device> devices;

  // The status body the node serves for this scenario.
  std::vector<std::uint8_t> statusBody() const;
};

struct ScenarioResult {
  bool ok = false;
  Scenario scenario;
  std::string error;  // "line N: ..." when !ok
};

ScenarioResult parseScenario(const std::string& text);

}  // namespace vor::nemsim
