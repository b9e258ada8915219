/*
 * Forwards input method calls to a shared library that is looked up at run time, so nothing here
 * has to be linked against it. The only state is the module handle a YolCIme obtains at
 * construction, replaces on assignment and gives back at destruction. Each Imm method declares the
 * provider function's signature as a local Fn and passes the handle, a function name and its own
 * arguments to the call template, which does the lookup and the failure handling in one place.
 * Input contexts are not recorded in the object, so releasing or destroying them stays with the
 * caller.
 */
#include "support_library/yol/include/yol_ime.h"

#include <dlfcn.h>

#include <type_traits>

#include "support_library/yol/providers.h"

namespace vor::yol::ime_wrappers {

// Shared by the constructor and reopen, so that a copy asks for the same library as the object it
// was made from.
constexpr char kProvider[] = "libyol_ime.so";
// Callers read these two numbers through YolGetLastError to tell an absent provider (10) from one
// that lacks a function (127), so they are part of the interface.
constexpr std::uint32_t kBadEnvironment = 10;
constexpr std::uint32_t kProcedureNotFound = 127;

// Looks `name` up in the provider and calls it; 0 (of the result's type)
// with the last error set when there is no provider or no such function.
template <class Fn, class... Args>
auto call(void* module, const char* name, Args... args) -> std::invoke_result_t<Fn, Args...> {
  using R = std::invoke_result_t<Fn, Args...>;
  // Has to come before dlsym: on Linux a null handle is RTLD_DEFAULT, which would search the
  // libraries already loaded in the process and might call an unrelated function of the same name.
  if (module == nullptr) {
    YolSetLastError(kBadEnvironment);
    // R follows from Fn, so the same line yields 0 for the integer results and a null pointer for
    // YOL_HKL.
    return R{};
  }
  // The lookup is repeated on every call and nothing is cached, so assignment has no function
  // pointers to refresh when it replaces the handle.
  void* symbol = ::dlsym(module, name);
  if (symbol == nullptr) {
    YolSetLastError(kProcedureNotFound);
    return R{};
  }
  // The cast trusts Fn: the compiler checks the arguments against Fn, but not Fn against the
  // provider's real function. The last error is not touched on this path, so a caller who must
  // tell a provider's own 0 from a failed lookup should clear it beforehand.
  return reinterpret_cast<Fn>(symbol)(args...);
}

// A reference of our own to the provider another holder has loaded (the
// same library: it loads only from the one folder).
void* reopen(void* module) { return module != nullptr ? vor::yol::loadProvider(kProvider) : nullptr; }

}  // namespace vor::yol::ime_wrappers

// A failed load does not stop construction; the handle is then null, and the Imm methods take the
// bad environment path in call.
YolCIme::YolCIme() : module_(vor::yol::loadProvider(vor::yol::ime_wrappers::kProvider)) {}

// Runs for a null handle too, so unloadProvider has to accept one. Function pointers obtained from
// the provider must not be used once its last reference is gone.
YolCIme::~YolCIme() { vor::yol::unloadProvider(module_); }

// Loads again instead of copying the pointer, because both destructors will unload. If other has
// no provider the copy gets none either, without a new attempt to load.
YolCIme::YolCIme(const YolCIme& other) : module_(vor::yol::ime_wrappers::reopen(other.module_)) {}

YolCIme& YolCIme::operator=(const YolCIme& other) {
  // Self-assignment would otherwise reload the library for nothing, and lose a working handle if
  // that reload failed.
  if (this != &other) {
    // The new reference is taken before the old one is dropped, so a provider used by both objects
    // is not unloaded in between. If the reload fails, or other has none, this object ends up
    // without a provider.
    void* copy = vor::yol::ime_wrappers::reopen(other.module_);
    vor::yol::unloadProvider(module_);
    module_ = copy;
  }
  return *this;
}

// Tells only that the library was loaded, not that it has a given function; a call can still fail
// with 127.
YOL_BOOL YolCIme::IsImeExist() { return module_ != nullptr ? YOL_TRUE : YOL_FALSE; }

// Window and context are both 32-bit unsigned integers, so the compiler will not notice if they
// are swapped; keep the order the same in the parameters, Fn and the call.
std::uint32_t YolCIme::ImmAssociateContext(YOL_HWND window, std::uint32_t context) {
  using Fn = std::uint32_t (*)(YOL_HWND, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmAssociateContext", window, context);
}

int YolCIme::ImmConfigureIMEW(YOL_HKL layout, YOL_HWND window, std::uint32_t mode, void* data) {
  using Fn = int (*)(YOL_HKL, YOL_HWND, std::uint32_t, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmConfigureIMEW", layout, window, mode, data);
}

// The text given to call decides which function is found, so its final "t" must stay although the
// method's name has none.
std::uint32_t YolCIme::ImmCreateContex() {
  using Fn = std::uint32_t (*)();
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmCreateContext");
}

int YolCIme::ImmDestroyContext(std::uint32_t context) {
  using Fn = int (*)(std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmDestroyContext", context);
}

// The callback goes to the provider as it is, so it is called from there directly, with no code of
// this class in between.
unsigned YolCIme::ImmEnumRegisterWordW(YOL_HKL layout, YOL_REGISTERWORDENUMPROCW callback, const char16_t* reading, std::uint32_t style, const char16_t* word, void* data) {
  using Fn = unsigned (*)(YOL_HKL, YOL_REGISTERWORDENUMPROCW, const char16_t*, std::uint32_t, const char16_t*, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmEnumRegisterWordW", layout, callback, reading, style, word, data);
}

std::int32_t YolCIme::ImmEscapeW(YOL_HKL layout, std::uint32_t context, unsigned escape, void* data) {
  using Fn = std::int32_t (*)(YOL_HKL, std::uint32_t, unsigned, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmEscapeW", layout, context, escape, data);
}

std::uint32_t YolCIme::ImmGetCandidateListCountW(std::uint32_t context, std::uint32_t* listCount) {
  using Fn = std::uint32_t (*)(std::uint32_t, std::uint32_t*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetCandidateListCountW", context, listCount);
}

std::uint32_t YolCIme::ImmGetCandidateListW(std::uint32_t context, std::uint32_t index, void* list, std::uint32_t size) {
  using Fn = std::uint32_t (*)(std::uint32_t, std::uint32_t, void*, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetCandidateListW", context, index, list, size);
}

int YolCIme::ImmGetCandidateWindow(std::uint32_t context, std::uint32_t index, void* form) {
  using Fn = int (*)(std::uint32_t, std::uint32_t, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetCandidateWindow", context, index, form);
}

int YolCIme::ImmGetCompositionFontW(std::uint32_t context, void* font) {
  using Fn = int (*)(std::uint32_t, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetCompositionFontW", context, font);
}

// The result is signed and a negative value from the provider passes through, but a missing
// provider or function gives 0, so a test for less than zero does not catch those cases.
std::int32_t YolCIme::ImmGetCompositionStringW(std::uint32_t context, std::uint32_t index, void* buffer, std::uint32_t size) {
  using Fn = std::int32_t (*)(std::uint32_t, std::uint32_t, void*, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetCompositionStringW", context, index, buffer, size);
}

int YolCIme::ImmGetCompositionWindow(std::uint32_t context, void* form) {
  using Fn = int (*)(std::uint32_t, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetCompositionWindow", context, form);
}

std::uint32_t YolCIme::ImmGetContext(YOL_HWND window) {
  using Fn = std::uint32_t (*)(YOL_HWND);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetContext", window);
}

unsigned YolCIme::ImmGetConversionListW(YOL_HKL layout, std::uint32_t context, const char16_t* source, void* list, std::uint32_t size, unsigned flag) {
  using Fn = unsigned (*)(YOL_HKL, std::uint32_t, const char16_t*, void*, std::uint32_t, unsigned);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetConversionListW", layout, context, source, list, size, flag);
}

// When the lookup fails, neither output is written; use them only after checking the result, or
// initialise them first.
int YolCIme::ImmGetConversionStatus(std::uint32_t context, std::uint32_t* conversion, std::uint32_t* sentence) {
  using Fn = int (*)(std::uint32_t, std::uint32_t*, std::uint32_t*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetConversionStatus", context, conversion, sentence);
}

YOL_HWND YolCIme::ImmGetDefaultIMEWnd(YOL_HWND window) {
  using Fn = YOL_HWND (*)(YOL_HWND);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetDefaultIMEWnd", window);
}

unsigned YolCIme::ImmGetDescriptionW(YOL_HKL layout, char16_t* buffer, unsigned size) {
  using Fn = unsigned (*)(YOL_HKL, char16_t*, unsigned);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetDescriptionW", layout, buffer, size);
}

std::uint32_t YolCIme::ImmGetGuideLineW(std::uint32_t context, std::uint32_t index, char16_t* buffer, std::uint32_t size) {
  using Fn = std::uint32_t (*)(std::uint32_t, std::uint32_t, char16_t*, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetGuideLineW", context, index, buffer, size);
}

int YolCIme::ImmGetIMEFileNameW(YOL_HKL layout, char16_t* buffer, unsigned size) {
  using Fn = int (*)(YOL_HKL, char16_t*, unsigned);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetIMEFileNameW", layout, buffer, size);
}

int YolCIme::ImmGetOpenStatus(std::uint32_t context) {
  using Fn = int (*)(std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetOpenStatus", context);
}

// A 0 may be the property's value or a failed lookup; only the last error separates the two.
int YolCIme::ImmGetProperty(YOL_HKL layout, std::uint32_t index) {
  using Fn = int (*)(YOL_HKL, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetProperty", layout, index);
}

unsigned YolCIme::ImmGetRegisterWordStyleW(YOL_HKL layout, unsigned count, void* styles) {
  using Fn = unsigned (*)(YOL_HKL, unsigned, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetRegisterWordStyleW", layout, count, styles);
}

int YolCIme::ImmGetStatusWindowPos(std::uint32_t context, void* point) {
  using Fn = int (*)(std::uint32_t, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetStatusWindowPos", context, point);
}

unsigned YolCIme::ImmGetVirtualKey(YOL_HWND window) {
  using Fn = unsigned (*)(YOL_HWND);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmGetVirtualKey", window);
}

YOL_HKL YolCIme::ImmInstallIMEW(const char16_t* fileName, const char16_t* layoutText) {
  using Fn = YOL_HKL (*)(const char16_t*, const char16_t*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmInstallIMEW", fileName, layoutText);
}

int YolCIme::ImmIsIME(YOL_HKL layout) {
  using Fn = int (*)(YOL_HKL);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmIsIME", layout);
}

// Both message parameters are 32 bits wide here, so a 64-bit pointer does not fit in either of
// them.
int YolCIme::ImmIsUIMessageW(YOL_HWND window, unsigned message, unsigned wParam, std::int32_t lParam) {
  using Fn = int (*)(YOL_HWND, unsigned, unsigned, std::int32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmIsUIMessageW", window, message, wParam, lParam);
}

int YolCIme::ImmNotifyIME(std::uint32_t context, std::uint32_t action, std::uint32_t index, std::uint32_t value) {
  using Fn = int (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmNotifyIME", context, action, index, value);
}

int YolCIme::ImmRegisterWordW(YOL_HKL layout, const char16_t* reading, std::uint32_t style, const char16_t* word) {
  using Fn = int (*)(YOL_HKL, const char16_t*, std::uint32_t, const char16_t*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmRegisterWordW", layout, reading, style, word);
}

int YolCIme::ImmReleaseContext(YOL_HWND window, std::uint32_t context) {
  using Fn = int (*)(YOL_HWND, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmReleaseContext", window, context);
}

int YolCIme::ImmSetCandidateWindow(std::uint32_t context, void* form) {
  using Fn = int (*)(std::uint32_t, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmSetCandidateWindow", context, form);
}

int YolCIme::ImmSetCompositionFontW(std::uint32_t context, void* font) {
  using Fn = int (*)(std::uint32_t, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmSetCompositionFontW", context, font);
}

// Each size belongs to the buffer just before it. The two pairs have identical types, so
// exchanging them would compile unnoticed.
int YolCIme::ImmSetCompositionStringW(std::uint32_t context, std::uint32_t index, const void* composition, std::uint32_t compositionSize, const void* reading, std::uint32_t readingSize) {
  using Fn = int (*)(std::uint32_t, std::uint32_t, const void*, std::uint32_t, const void*, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmSetCompositionStringW", context, index, composition, compositionSize, reading, readingSize);
}

int YolCIme::ImmSetCompositionWindow(std::uint32_t context, void* form) {
  using Fn = int (*)(std::uint32_t, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmSetCompositionWindow", context, form);
}

int YolCIme::ImmSetConversionStatus(std::uint32_t context, std::uint32_t conversion, std::uint32_t sentence) {
  using Fn = int (*)(std::uint32_t, std::uint32_t, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmSetConversionStatus", context, conversion, sentence);
}

// The value of open is handed on as given, not reduced to 0 or 1.
int YolCIme::ImmSetOpenStatus(std::uint32_t context, int open) {
  using Fn = int (*)(std::uint32_t, int);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmSetOpenStatus", context, open);
}

int YolCIme::ImmSetStatusWindowPos(std::uint32_t context, void* point) {
  using Fn = int (*)(std::uint32_t, void*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmSetStatusWindowPos", context, point);
}

int YolCIme::ImmSimulateHotKey(YOL_HWND window, std::uint32_t hotKey) {
  using Fn = int (*)(YOL_HWND, std::uint32_t);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmSimulateHotKey", window, hotKey);
}

// Takes the same arguments in the same order as ImmRegisterWordW; reading and word share a type,
// so a swap would go undetected.
int YolCIme::ImmUnregisterWordW(YOL_HKL layout, const char16_t* reading, std::uint32_t style, const char16_t* word) {
  using Fn = int (*)(YOL_HKL, const char16_t*, std::uint32_t, const char16_t*);
  return vor::yol::ime_wrappers::call<Fn>(module_, "ImmUnregisterWordW", layout, reading, style, word);
}
