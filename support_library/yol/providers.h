// Outside libraries the support library loads as code: only from its own
// folder, by absolute path, never through the search path.
#pragma once

#include <string>
#include <string_view>

namespace vor::yol {

// The folder of libYol.so itself (tests may put another in its place).
std::string ownFolder();
void setOwnFolderForTests(std::string folder);

// dlopen of <own folder>/<fileName>; null when it is not there or cannot be
// loaded, with the reason in `why` when given.
void* loadProvider(std::string_view fileName, std::string* why = nullptr);
void unloadProvider(void* module);

// Tests: the next error dialog loads its input method provider afresh, as
// the first dialog of a process does.
void forgetPekProviderForTests();

}  // namespace vor::yol
