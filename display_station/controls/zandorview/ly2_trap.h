// Ly2Screen's trap: what the control's handlers do with a run-time failure.
// Included by the screen's sources only.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "display_station/controls/zandorview/ly2_screen.h"
#include "platform/vbrt/errors.h"

namespace vor::zandorview {

template <class F>
void Ly2Screen::trapped(const char* prefix, F&& step) {
  try {
    step();
  } catch (const vbrt::RuntimeError& e) {
    logError(prefix, e.description(), e.number());
  } catch (const std::bad_alloc&) {
    logError(prefix, std::string(vbrt::standardErrorText(vbrt::err::OutOfMemory)), vbrt::err::OutOfMemory);
  } catch (const std::exception& e) {
    logError(prefix, e.what(), vbrt::err::InvalidProcedureCall);
  }
}

}  // namespace vor::zandorview
