// The Lyr2 screen control as the reply builder reads it: runs through
// CmdGet, turned back into the station's 8-bit codes, and the caret.
#pragma once

#include "display_station/common/ly2_reply.h"
#include "display_station/controls/zandorview/ly2_screen.h"
#include "platform/values/codepage.h"

namespace vor::station {

class ScreenSource : public ReplyScreen {
 public:
  explicit ScreenSource(zandorview::Ly2Screen& screen) : screen_(screen) {}
  std::string run(std::int32_t col, std::int32_t line, std::uint8_t& attributes, bool wrap) override {
    return values::toWindows1252(screen_.CmdGet(col, line, attributes, wrap));
  }
  void caret(std::int32_t& col, std::int32_t& line) override { screen_.ReturnXandY(col, line); }

 private:
  zandorview::Ly2Screen& screen_;
};

}  // namespace vor::station
