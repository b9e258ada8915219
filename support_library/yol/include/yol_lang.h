/* Yol: language entries and resource modules.
 *
 * A language entry ties a folder name to a language id: a subkey of HKLM
 * "SOFTWARE\Brakmoor\I18N" named after the entry, holding the id as the
 * 32-bit number "langID". The platform kept a class text "REG_SZ" on each
 * entry key; the suite's registry keeps no key classes, so none is stored.
 *
 * A resource module is a string table file (format in the library's
 * README.md), read as data and never loaded as code. The module of a base
 * name in a language is "<program folder>/../RC/<entry>/<base>_rc.rct" when
 * the language has an entry, else "<program folder>/<base>_rc.rct"; the
 * program folder is the folder of the running program, never the working
 * folder. Entry and base names holding "/", "\" or ".." are refused.
 *
 * Language selectors: 0x0400 the user's default language, 0x0800 the
 * system's, any other value that language id.
 *
 * Registry functions return platform error numbers (0 success, 2 not found,
 * 5 access denied, 13 a "langID" that is not a 32-bit number, 87 a missing
 * argument, 234 a name that does not fit 64 characters) and show nothing.
 * Resource functions report a module that cannot be loaded, or a string
 * that is not there, in a message box and carry on without it.
 *
 * W functions take UTF-16, A functions Windows-1252. Usable from C. */
#ifndef YOL_LANG_H
#define YOL_LANG_H

#include "yol_base.h"

#define YOL_LANG_NAME_SIZE 64

typedef struct {
  char16_t name[YOL_LANG_NAME_SIZE]; /* terminated */
  uint16_t langId;
} YolLangEntryW;

typedef struct {
  char name[YOL_LANG_NAME_SIZE]; /* terminated */
  uint16_t langId;
} YolLangEntryA;

/* A module of resources: the program's or a library's own instance (the
 * caller's value, which the library never reads through), or a resource
 * module the library loaded. */
typedef struct YolModule_* YOL_HMODULE;

#define YOL_LANG_SELECT_USER 0x0400u
#define YOL_LANG_SELECT_SYSTEM 0x0800u

/* Creates or updates the entry. */
YOL_EXTERN_C YOL_API uint32_t YolSetLangEntryW(YolLangEntryW entry);
YOL_EXTERN_C YOL_API uint32_t YolSetLangEntryA(YolLangEntryA entry);
/* Fills the language id of the entry named in the record. */
YOL_EXTERN_C YOL_API uint32_t YolGetLangEntryW(YolLangEntryW* entry);
YOL_EXTERN_C YOL_API uint32_t YolGetLangEntryA(YolLangEntryA* entry);
/* Fills the name of the first entry (in the registry's order) with the
 * record's language id; FALSE when none has it. Entries without a readable
 * "langID" are passed over. */
YOL_EXTERN_C YOL_API YOL_BOOL YolSearchLangEntryW(YolLangEntryW* entry);
YOL_EXTERN_C YOL_API YOL_BOOL YolSearchLangEntryA(YolLangEntryA* entry);
YOL_EXTERN_C YOL_API uint32_t YolRemoveLangEntryW(const char16_t* name);
YOL_EXTERN_C YOL_API uint32_t YolRemoveLangEntryA(const char* name);
/* *count holds the capacity of `entries` on entry (0: count only) and the
 * number of entries on return; the first *count records are filled. An
 * entry that cannot be read stops the list with its error, counting the
 * entries before it. */
YOL_EXTERN_C YOL_API uint32_t YolListLangEntriesW(YolLangEntryW* entries, uint32_t* count);
YOL_EXTERN_C YOL_API uint32_t YolListLangEntriesA(YolLangEntryA* entries, uint32_t* count);

/* The program's resource module: the module of `baseName` in the selected
 * language replaces the current one; when it cannot be loaded, the program
 * is left with its own instance, which holds no strings. */
YOL_EXTERN_C YOL_API void YolLoadResDllForExeW(const char16_t* baseName, uint16_t selector);
YOL_EXTERN_C YOL_API void YolLoadResDllForExeA(const char* baseName, uint16_t selector);
/* A library's: unloads `current` unless it is `instance`, and returns the
 * new module, or `instance` when it cannot be loaded. */
YOL_EXTERN_C YOL_API YOL_HMODULE YolLoadResDllForDllW(YOL_HMODULE instance, YOL_HMODULE current,
                                                      const char16_t* baseName, uint16_t selector);
YOL_EXTERN_C YOL_API YOL_HMODULE YolLoadResDllForDllA(YOL_HMODULE instance, YOL_HMODULE current,
                                                      const char* baseName, uint16_t selector);
YOL_EXTERN_C YOL_API void YolFreeResDllForExe(void);
YOL_EXTERN_C YOL_API void YolFreeResDllForDll(YOL_HMODULE instance, YOL_HMODULE module);
/* Copies string `id` of the program's resource module (or of `module`) into
 * `buffer` of `size` characters (W) or bytes (A), cut to fit, terminated;
 * returns the characters or bytes copied without the terminator. A string
 * that is missing or empty shows a message box and gives 0. */
YOL_EXTERN_C YOL_API int YolLoadStringForExeW(uint32_t id, char16_t* buffer, int size);
YOL_EXTERN_C YOL_API int YolLoadStringForExeA(uint32_t id, char* buffer, int size);
YOL_EXTERN_C YOL_API int YolLoadStringForDllW(uint32_t id, char16_t* buffer, int size, YOL_HMODULE module);
YOL_EXTERN_C YOL_API int YolLoadStringForDllA(uint32_t id, char* buffer, int size, YOL_HMODULE module);

#endif
