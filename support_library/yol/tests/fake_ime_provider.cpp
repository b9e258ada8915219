// An input method provider for the tests of YolCIme: a few functions that
// show what they were given; every other function is missing.
#include <cstdint>

namespace {
std::uint32_t g_nextContext = 0x100;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t ImmCreateContext() { return g_nextContext++; }

extern "C" __attribute__((visibility("default"))) int ImmSetCompositionStringW(std::uint32_t context,
                                                                                std::uint32_t index,
                                                                                const void* composition,
                                                                                std::uint32_t compositionSize,
                                                                                const void* reading,
                                                                                std::uint32_t readingSize) {
  // Every argument arrives in its place: 1 when all are as the test sends them.
  return context == 0x101 && index == 9 && composition != nullptr && compositionSize == 4 && reading == nullptr &&
                 readingSize == 6
             ? 1
             : -1;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t ImmGetDefaultIMEWnd(std::uint32_t window) {
  return window + 1;
}
