// What a station test waits for before it checks that nothing more came of
// what it did: a mark of its own sent the way the station's own bytes or
// lines went, after them. The link hands its bytes to the node in the order
// they were sent, and the message log writes its lines in the order it took
// them, so once the mark is in, everything before it is in too. Each wait
// has the tests' long bound and says what never came.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "display_station/tests/station_rows.h"
#include "executive_services/common/message_log_client.h"
#include "outside/link_control/link_control.h"
#include "testing/nemsim/device_ports.h"
#include "testing/support/app_support.h"

namespace vor::stationtest {

// What `node` got on `port` after its first `from` bytes and before a mark
// sent through the station's `link` now. What this thread had queued is
// handled first (the handlers' sends are on the link then), so the bytes are
// everything the station sent before. A failure, saying what it waited for,
// when the mark never came; the bytes after `from` then.
inline std::vector<std::uint8_t> ReceivedBeforeMark(nemsim::DevicePorts& node, int port, linkcontrol::LinkControl& link,
                                                    std::size_t from) {
  static int marks = 0;
  const std::string text = "<the test's mark " + std::to_string(++marks) + ">";
  const std::vector<std::uint8_t> mark(text.begin(), text.end());
  if (!testsupport::pumpQueued()) ADD_FAILURE() << "the event loop did not come round to what was queued to it";
  const std::int32_t status = link.SendLinkData(mark, static_cast<std::int32_t>(mark.size()));
  if (status < 0) ADD_FAILURE() << "the station's link did not take the mark " << text << ": " << status;
  std::vector<std::uint8_t> got;
  std::size_t at = 0;
  const bool came = status >= 0 && testsupport::pumpUntil([&] {
    got = node.received(port);
    if (got.size() < from) return false;
    at = static_cast<std::size_t>(std::search(got.begin() + static_cast<long>(from), got.end(), mark.begin(), mark.end()) -
                                  got.begin());
    return at < got.size();
  });
  if (!came) {
    got = node.received(port);
    at = got.size();
    if (status >= 0)
      ADD_FAILURE() << "the mark " << text << " sent through the station's link never reached the node; it got "
                    << (got.size() > from ? got.size() - from : 0) << " bytes after the first " << from;
  }
  if (got.size() < from) return {};
  return std::vector<std::uint8_t>(got.begin() + static_cast<long>(from), got.begin() + static_cast<long>(at));
}

// Once what this thread had queued is handled (the handlers' lines are with
// the message log then), logs a mark line and waits until the ring log of
// `install` holds it: every line logged before has its record by then.
inline ::testing::AssertionResult RingCaughtUp(const std::string& install) {
  static int marks = 0;
  const std::string line = "(the test's mark " + std::to_string(++marks) + ")";
  if (!testsupport::pumpQueued())
    return ::testing::AssertionFailure() << "the event loop did not come round to what was queued to it";
  msglog::MessageLog log(msglog::kEmulation);
  if (!log.log(line)) return ::testing::AssertionFailure() << "the message log did not take " << line << ": " << log.lastError();
  if (!testsupport::pumpUntil([&] { return RingCount(install, line) > 0; }))
    return ::testing::AssertionFailure() << "the mark line " << line << " never reached the ring log";
  return ::testing::AssertionSuccess();
}

// How many ring records of `install` hold `text`, once at least `least` of
// them are in and then a mark logged after them (RingCaughtUp). A line
// logged while one log server hands over to the next may reach the ring
// after a later mark, so the lines that must be there are waited for
// themselves; the mark then lets a line too many show. A failure, saying
// what it waited for, when they never came.
inline int RingCountOnceIn(const std::string& install, const std::string& text, int least) {
  if (!testsupport::pumpUntil([&] { return RingCount(install, text) >= least; }))
    ADD_FAILURE() << "the ring log never held " << least << " records with \"" << text << "\"";
  const ::testing::AssertionResult caught = RingCaughtUp(install);
  if (!caught) ADD_FAILURE() << caught.message();
  return RingCount(install, text);
}

}  // namespace vor::stationtest
