// Hands work to the executive's user-interface thread (the application's
// event loop), from any thread: the post function of its timers.
#pragma once

#include <functional>

namespace vor::ostran {

void PostToUiThread(std::function<void()> job);

}  // namespace vor::ostran
