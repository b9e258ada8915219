// A network namespace of the test's own where no echo request ever leaves
// this machine: loopback is up, and 198.18.0.2 lies beyond a veth link
// whose far side is down, so requests to it vanish. Removed again whatever
// happens in the test. Needs root and the ip command; ready() says whether
// it could be made and why() why not.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vor::testsupport {

class SilentNamespace {
 public:
  static constexpr const char* kSilentAddress = "198.18.0.2";

  SilentNamespace();
  ~SilentNamespace();
  SilentNamespace(const SilentNamespace&) = delete;
  SilentNamespace& operator=(const SilentNamespace&) = delete;

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }

  // Runs `work` on a thread inside the namespace; the rest of the test
  // process stays where it was. False when it could not enter it.
  bool run(const std::function<void()>& work);

 private:
  bool ip(const std::vector<std::string>& args);

  std::string ip_;
  std::string name_;
  std::string why_;
  bool ready_ = false;
};

// An ICMP counter of the calling thread's network namespace from
// /proc/thread-self/net/snmp ("OutEchos", "InEchoReps", ...); -1 when it
// cannot be read.
long icmpCounter(const std::string& name);

}  // namespace vor::testsupport
