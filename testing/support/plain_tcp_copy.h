// A plain TCP copy over loopback, the yardstick of the link benchmarks: a
// connected socket pair on one address and port; copy() sends the bytes
// from a thread of its own in 64 KiB pieces and reads them all back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vor::testsupport {

class PlainTcpCopy {
 public:
  PlainTcpCopy(const std::string& address, std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener_, 1) != 0) return;
    reader_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(reader_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return;
    writer_ = ::accept(listener_, nullptr, nullptr);
  }
  ~PlainTcpCopy() {
    for (int fd : {writer_, reader_, listener_})
      if (fd >= 0) ::close(fd);
  }
  PlainTcpCopy(const PlainTcpCopy&) = delete;
  PlainTcpCopy& operator=(const PlainTcpCopy&) = delete;

  bool ok() const { return writer_ >= 0; }

  // The number of bytes that came through.
  std::size_t copy(std::span<const std::uint8_t> bytes) {
    std::thread send([&] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(writer_, bytes.data() + at, std::min<std::size_t>(kPiece, bytes.size() - at), 0);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
      }
    });
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::recv(reader_, buffer_.data(), buffer_.size(), 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    send.join();
    return got;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  int listener_ = -1, reader_ = -1, writer_ = -1;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kPiece);
};

}  // namespace vor::testsupport
