/*
 * Keeps the kept text and a queue of its line lengths in step, so that whole lines can be cut from
 * the front past the bound and one successful append empties both.
 */
#include "display_station/lyr1/lyr1_echo.h"

#include <cerrno>
#include <cstring>

#include "typer/common/echo_file.h"

namespace vor::lyr1 {

void EchoBatch::add(const std::string& item) {
  text_ += item;
  text_ += "\r\n";
  lengths_.push_back(item.size() + 2);
  if (text_.size() <= keptBytes_ || lengths_.size() < 2) return;
  std::size_t cut = 0;
  // The newest line stays even when it alone is over the bound. With a bound of 10, lines of 6 and
  // 7 bytes lose the 6.
  while (text_.size() - cut > keptBytes_ && lengths_.size() > 1) {
    cut += lengths_.front();
    lengths_.pop_front();
    ++dropped_;
  }
  text_.erase(0, cut);
}

EchoBatch::Outcome EchoBatch::write(const paths::Result<std::filesystem::path>& target) {
  Outcome out;
  if (lengths_.empty()) return out;
  if (!target) {
    out.cause = target.error().message;
  } else {
    errno = 0;
    const bool ok = typer::appendToFile(*target, text_);
    if (!ok) out.cause = std::strerror(errno != 0 ? errno : EIO);
  }
  if (out.cause.empty()) {
    out.dropped = dropped_;
    text_.clear();
    lengths_.clear();
    dropped_ = 0;
    failing_ = false;
    cause_.clear();
    out.written = true;
    return out;
  }
  out.firstFailure = !failing_;
  failing_ = true;
  cause_ = out.cause;
  return out;
}

}  // namespace vor::lyr1
