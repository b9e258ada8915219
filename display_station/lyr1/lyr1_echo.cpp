#include "display_station/lyr1/lyr1_echo.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "typer/common/echo_file.h"

namespace vor::lyr1 {

void EchoBatch::add(const std::string& item) {
  lines_.push_back(item + "\r\n");
  bytes_ += lines_.back().size();
  while (bytes_ > keptBytes_ && lines_.size() > 1) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
    ++dropped_;
  }
}

std::string EchoBatch::text() const {
  std::string text;
  if (dropped_ > 0)
    text = fmt::format("-- {} echo lines were dropped while the echo file could not be written --\r\n", dropped_);
  text.reserve(text.size() + bytes_);
  for (const std::string& line : lines_) text += line;
  return text;
}

EchoBatch::Outcome EchoBatch::write(const paths::Result<std::filesystem::path>& target) {
  Outcome out;
  if (lines_.empty()) return out;
  if (!target) {
    out.cause = target.error().message;
  } else {
    errno = 0;
    if (!typer::appendToFile(*target, text())) out.cause = std::strerror(errno != 0 ? errno : EIO);
  }
  if (out.cause.empty()) {
    lines_.clear();
    bytes_ = 0;
    dropped_ = 0;
    failing_ = false;
    out.written = true;
    return out;
  }
  out.firstFailure = !failing_;
  failing_ = true;
  return out;
}

}  // namespace vor::lyr1
