// Message boxes of the library and its last error.
#include <atomic>

#include "platform/ui/message_box.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/include/yol_messages.h"
#include "support_library/yol/text.h"

namespace vor::yol {
namespace {

// Shared by every event log and thread of the process; a box's closing
// counts it off on whatever thread the box ends.
std::atomic<int> g_openBoxes{0};
thread_local std::uint32_t t_lastError = 0;

}  // namespace

bool showNonModalBox(std::u16string_view caption, std::u16string_view text, int style) {
  int open = g_openBoxes.load();
  do {
    if (open >= kMaxOpenBoxes) return false;
  } while (!g_openBoxes.compare_exchange_weak(open, open + 1));
  ui::showMessageBoxModeless(toUtf8(text), style, toUtf8(caption), [](int) { g_openBoxes.fetch_sub(1); });
  return true;
}

int openNonModalBoxes() { return g_openBoxes.load(); }

}  // namespace vor::yol

using namespace vor::yol;

std::uint32_t YolGetLastError(void) { return t_lastError; }

void YolSetLastError(std::uint32_t error) { t_lastError = error; }

int YOL_MessageBox(void* owner, const char16_t* text, const char16_t* caption, std::uint32_t type) {
  (void)owner;  // boxes here have no owner window
  return vor::ui::showMessageBoxFromAnyThread(toUtf8(cText(text)), static_cast<int>(type),
                                      caption ? toUtf8(cText(caption)) : std::string("Error"));
}
