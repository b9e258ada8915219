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
  ASSERT_TRUE(r.ok) << r.error;
  StatusBody body(r.scenario.statusBody());
  EXPECT_EQ(body.nodeName(), "NEM01");
  EXPECT_EQ(body.nodeAddress(), 0x0A000001u);
  EXPECT_EQ(body.port(50020)->description, "WS-ONE DESK");
  EXPECT_TRUE(body.port(50441)->connected);
  EXPECT_FALSE(body.port(50440)->connected);
  EXPECT_EQ(body.port(50000)->description, "");
  EXPECT_TRUE(body.port(50000)->connected);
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
  };
  for (const auto& c : cases) {
    auto r = parseScenario(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error);
  }
  // Arbitrary bytes never crash the reader.
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) % 256));
  (void)parseScenario(noise);
}
