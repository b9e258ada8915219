/* Yol: the version resource of a file, item by item.
 *
 * Version data comes from a PE file's version resource (RT_VERSION) or,
 * for the suite's own ELF programs and libraries, from their version
 * record: file and product version words from the "FileVersion" and
 * "ProductVersion" texts ("a.b.c.d", missing parts 0), type VFT_APP for a
 * program and VFT_DLL for a library, every other fixed item 0, and string
 * entries found whatever the language asked for.
 *
 * Items: 1 file version, 3 product version, 5 flags mask, 6 flags, 7
 * operating system, 8 file type, 9 subtype, 10 file date (numbers or
 * texts); 11 to 21 the string entries CompanyName, FileDescription,
 * FileVersion, InternalName, LegalCopyright, LegalTrademarks,
 * OriginalFileName, PrivateBuild, ProductName, ProductVersion, SpecialBuild
 * of "\StringFileInfo\<user's language>04b0\" (texts only). Copies share
 * the version data. */
#ifndef YOL_VERSION_H
#define YOL_VERSION_H

#include "yol_base.h"

#ifdef __cplusplus

#include <cstdint>
#include <memory>
#include <string>

namespace vor::yol {
struct VersionData;
struct FixedFileInfo;
}  // namespace vor::yol

class YOL_API YolCVers {
 public:
  YolCVers(const YolCVers& other);
  YolCVers& operator=(const YolCVers& other);
  explicit YolCVers(const std::u16string& fileName);
  YolCVers();
  ~YolCVers();

  // An item as text; FALSE when nothing is loaded, for items 2 and 4, for
  // an entry the file does not hold and beyond 21. An empty entry gives
  // TRUE and leaves `text` as it was.
  YOL_BOOL GetVerData(std::u16string& text, std::uint32_t item);
  // Items 1, 3 and 10 fill two words (most significant first), 5 to 9 one.
  YOL_BOOL GetVerData(std::uint32_t* words, std::uint32_t item);
  // Loads the file's version data; TRUE when it holds the fixed information.
  YOL_BOOL Initialize(const std::u16string& fileName);

 private:
  std::uint32_t handle_ = 0;
  std::uint32_t size_ = 0;
  std::shared_ptr<const vor::yol::VersionData> data_;
  const vor::yol::FixedFileInfo* fixed_ = nullptr;  // into data_
};

#endif
#endif
