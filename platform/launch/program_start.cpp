// Linked into every program of the suite (vor_program): before main, so
// before any part of the program can write to a pipe or a socket, SIGPIPE
// is ignored. A write to a reader that has gone (the X server's socket when
// the display goes, a client's connection, a closed standard output) then
// fails with EPIPE where it is made, and the program ends, if it must, by
// its own close rather than by the signal's default with nothing written.
// What launch::start() starts gets SIGPIPE's default back.
#include <csignal>

namespace {

[[maybe_unused]] const bool g_brokenPipeIgnored = [] {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}();

}  // namespace
