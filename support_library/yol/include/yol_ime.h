// Yol: input method function wrappers. YolCIme calls the functions of an
// input method provider without linking to it, so a program still starts
// where there is none. The provider is the shared library "libyol_ime.so"
// in the library's own folder, loaded by that absolute path when a YolCIme
// is constructed; none is shipped with the suite.
//
// Every wrapper calls the provider's function of its own name
// (ImmCreateContex calls "ImmCreateContext") with its arguments unchanged
// and returns its result unchanged. Without a provider it returns 0 with
// the last error 10 (bad environment); a provider that lacks the function
// gives 0 with the last error 127 (procedure not found).
//
// Window handles are the window broker's 32-bit handles; input contexts are
// unsigned 32-bit values; the records the functions fill are opaque.
#pragma once

#include <cstdint>

#include "yol_base.h"

typedef std::uint32_t YOL_HWND;
typedef void* YOL_HKL;
typedef std::int32_t (*YOL_REGISTERWORDENUMPROCW)(const char16_t* reading, std::uint32_t style,
                                                  const char16_t* word, void* data);

class YOL_API YolCIme {
 public:
  YolCIme();
  ~YolCIme();
  YolCIme(const YolCIme& other);
  // Copies the module handle (each holder keeps its own reference).
  YolCIme& operator=(const YolCIme& other);

  YOL_BOOL IsImeExist();

  std::uint32_t ImmAssociateContext(YOL_HWND window, std::uint32_t context);
  int ImmConfigureIMEW(YOL_HKL layout, YOL_HWND window, std::uint32_t mode, void* data);
  std::uint32_t ImmCreateContex();
  int ImmDestroyContext(std::uint32_t context);
  unsigned ImmEnumRegisterWordW(YOL_HKL layout, YOL_REGISTERWORDENUMPROCW callback, const char16_t* reading,
                                std::uint32_t style, const char16_t* word, void* data);
  std::int32_t ImmEscapeW(YOL_HKL layout, std::uint32_t context, unsigned escape, void* data);
  std::uint32_t ImmGetCandidateListCountW(std::uint32_t context, std::uint32_t* listCount);
  std::uint32_t ImmGetCandidateListW(std::uint32_t context, std::uint32_t index, void* list, std::uint32_t size);
  int ImmGetCandidateWindow(std::uint32_t context, std::uint32_t index, void* form);
  int ImmGetCompositionFontW(std::uint32_t context, void* font);
  std::int32_t ImmGetCompositionStringW(std::uint32_t context, std::uint32_t index, void* buffer,
                                        std::uint32_t size);
  int ImmGetCompositionWindow(std::uint32_t context, void* form);
  std::uint32_t ImmGetContext(YOL_HWND window);
  unsigned ImmGetConversionListW(YOL_HKL layout, std::uint32_t context, const char16_t* source, void* list,
                                 std::uint32_t size, unsigned flag);
  int ImmGetConversionStatus(std::uint32_t context, std::uint32_t* conversion, std::uint32_t* sentence);
  YOL_HWND ImmGetDefaultIMEWnd(YOL_HWND window);
  unsigned ImmGetDescriptionW(YOL_HKL layout, char16_t* buffer, unsigned size);
  std::uint32_t ImmGetGuideLineW(std::uint32_t context, std::uint32_t index, char16_t* buffer,
                                 std::uint32_t size);
  int ImmGetIMEFileNameW(YOL_HKL layout, char16_t* buffer, unsigned size);
  int ImmGetOpenStatus(std::uint32_t context);
  int ImmGetProperty(YOL_HKL layout, std::uint32_t index);
  unsigned ImmGetRegisterWordStyleW(YOL_HKL layout, unsigned count, void* styles);
  int ImmGetStatusWindowPos(std::uint32_t context, void* point);
  unsigned ImmGetVirtualKey(YOL_HWND window);
  YOL_HKL ImmInstallIMEW(const char16_t* fileName, const char16_t* layoutText);
  int ImmIsIME(YOL_HKL layout);
  int ImmIsUIMessageW(YOL_HWND window, unsigned message, unsigned wParam, std::int32_t lParam);
  int ImmNotifyIME(std::uint32_t context, std::uint32_t action, std::uint32_t index, std::uint32_t value);
  int ImmRegisterWordW(YOL_HKL layout, const char16_t* reading, std::uint32_t style, const char16_t* word);
  int ImmReleaseContext(YOL_HWND window, std::uint32_t context);
  int ImmSetCandidateWindow(std::uint32_t context, void* form);
  int ImmSetCompositionFontW(std::uint32_t context, void* font);
  int ImmSetCompositionStringW(std::uint32_t context, std::uint32_t index, const void* composition,
                               std::uint32_t compositionSize, const void* reading, std::uint32_t readingSize);
  int ImmSetCompositionWindow(std::uint32_t context, void* form);
  int ImmSetConversionStatus(std::uint32_t context, std::uint32_t conversion, std::uint32_t sentence);
  int ImmSetOpenStatus(std::uint32_t context, int open);
  int ImmSetStatusWindowPos(std::uint32_t context, void* point);
  int ImmSimulateHotKey(YOL_HWND window, std::uint32_t hotKey);
  int ImmUnregisterWordW(YOL_HKL layout, const char16_t* reading, std::uint32_t style, const char16_t* word);

 private:
  void* module_ = nullptr;
};
