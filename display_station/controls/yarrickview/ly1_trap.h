// The screen's error handler: a runtime, database or other error of a step
// goes to LogError with the step's prefix, and the caller goes on.
#pragma once

#include <exception>

#include "display_station/controls/yarrickview/ly1_screen.h"
#include "platform/db/db.h"
#include "platform/vbrt/errors.h"

namespace vor::yarrickview {

template <typename F>
void Ly1Screen::trapped(const char* prefix, F&& step) {
  try {
    step();
  } catch (const vbrt::RuntimeError& e) {
    logError(prefix, e.description(), e.number());
  } catch (const db::DbError& e) {
    logError(prefix, e.description(), e.number());
  } catch (const std::exception& e) {
    logError(prefix, e.what(), vbrt::err::InvalidProcedureCall);
  }
}

}  // namespace vor::yarrickview
