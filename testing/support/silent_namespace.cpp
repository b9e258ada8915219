/*
 * Builds a throwaway network namespace with the ip command and runs work inside it. The
 * constructor stops at the first step that fails and leaves the reason in why_; name_ stays set
 * only when a namespace was created, and the destructor goes by that. Work given to run() can call
 * icmpCounter to read that namespace's own counters.
 */
#include "testing/support/silent_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vor::testsupport {
namespace {

// Tries PATH first, then the two sbin folders, which PATH may lack; the first executable match
// wins. Empty entries are skipped, such as the one before the leading colon when PATH is unset.
std::string findIp() {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/ip";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

SilentNamespace::SilentNamespace() {
  if (::geteuid() != 0) {
    why_ = "network namespaces need root";
    return;
  }
  ip_ = findIp();
  if (ip_.empty()) {
    why_ = "the ip command is not installed";
    return;
  }
  static std::atomic<int> counter{0};
  // Process id and counter keep names apart between processes and between objects in one: process
  // 4321 makes vorping4321x0, then vorping4321x1.
  name_ = "vorping" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
  if (!ip({"netns", "add", name_})) {
    why_ = "ip netns add failed";
    name_.clear();
    return;
  }
  const std::vector<std::vector<std::string>> steps = {
      {"-n", name_, "link", "set", "lo", "up"},
      {"-n", name_, "link", "add", "vorp0", "type", "veth", "peer", "name", "vorp1"},
      // No neighbour discovery: requests go straight onto the link, whose
      // far side stays down and drops them.
      {"-n", name_, "link", "set", "vorp0", "arp", "off", "up"},
      {"-n", name_, "addr", "add", "198.18.0.1/30", "dev", "vorp0"},
  };
  for (const auto& step : steps)
    if (!ip(step)) {
      why_ = "setting up the namespace failed (ip " + step[2] + " " + step[3] + ")";
      // name_ is kept here, so the destructor still removes the half-made namespace.
      return;
    }
  ready_ = true;
}

SilentNamespace::~SilentNamespace() {
  if (!name_.empty()) ip({"netns", "del", name_});
}

bool SilentNamespace::run(const std::function<void()>& work) {
  bool entered = false;
  // setns moves only the calling thread, so a thread that ends with the work leaves nothing to
  // switch back.
  std::thread t([&] {
    const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (entered) work();
  });
  t.join();
  return entered;
}

bool SilentNamespace::ip(const std::vector<std::string>& args) {
  std::vector<std::string> all{ip_};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, ip_.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait; trying again still reaps the child and gets its status.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long icmpCounter(const std::string& name) {
  std::ifstream in("/proc/thread-self/net/snmp");
  std::string header, values;
  // Lines come in pairs, names above values, and are walked in step: "Icmp: InMsgs" over "Icmp: 7"
  // gives 7 for InMsgs.
  while (std::getline(in, header) && std::getline(in, values)) {
    if (header.rfind("Icmp: ", 0) != 0) continue;
    std::istringstream names(header), numbers(values);
    std::string n, v;
    while (names >> n && numbers >> v)
      if (n == name) return std::stol(v);
  }
  return -1;
}

}  // namespace vor::testsupport
