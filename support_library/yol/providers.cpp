/*
 * Finds the folder this library was loaded from and opens other libraries from there by full path.
 * loadProvider asks ownFolder first and gives up unless the answer is absolute, because a relative
 * path would depend on the working directory. A module it returns belongs to the caller, who hands
 * it to unloadProvider.
 */
#include "support_library/yol/providers.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace vor::yol {
namespace {

std::mutex g_ownFolderMutex;
std::string g_ownFolderForTests;

}  // namespace

std::string ownFolder() {
  {
    std::lock_guard lk(g_ownFolderMutex);
    if (!g_ownFolderForTests.empty()) return g_ownFolderForTests;
  }
  Dl_info info{};
  // Asks the loader which file holds this very function; if that or resolving its links fails, the
  // folder is empty.
  if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string() : self.parent_path().string();
}

void setOwnFolderForTests(std::string folder) {
  std::lock_guard lk(g_ownFolderMutex);
  g_ownFolderForTests = std::move(folder);
}

void* loadProvider(std::string_view fileName, std::string* why) {
  const std::string folder = ownFolder();
  if (folder.empty() || folder.front() != '/') {
    if (why) *why = "the library's own folder is not known";
    return nullptr;
  }
  const std::string path = folder + "/" + std::string(fileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (why) *why = path + " is not there";
    return nullptr;
  }
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && why) {
    const char* err = ::dlerror();
    *why = err ? err : path + " cannot be loaded";
  }
  return module;
}

void unloadProvider(void* module) {
  if (module) ::dlclose(module);
}

}  // namespace vor::yol
