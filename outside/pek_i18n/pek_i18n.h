/* pek_i18n: the localisation provider that tells which characters the Pek
 * character set can hold. A shared library (libpek_i18n.so) with two C entry
 * points; the support library Yol loads it from its own folder.
 *
 * The Pek character set is named by the machine hive's string value
 * HKLM "SOFTWARE\Brakmoor\Pek" "CharacterSet" (an iconv name such as
 * "ISO-8859-1" or "CP1252"); without the value it is ISO-8859-1. */
#ifndef PEK_I18N_H
#define PEK_I18N_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#include <uchar.h>
#endif

#define PEK_I18N_API __attribute__((visibility("default")))

/* The conversion context of the Pek character set, read from the machine
 * hive at this call: *context receives a nonzero value and the result is 1;
 * 0 (and *context 0) when the character set is not known here or context is
 * null. Contexts stay valid as long as the library is loaded. */
PEK_I18N_API int PekI18nGetContext(uint32_t* context);

/* Converts `count` UTF-16 characters (host byte order) into at most `size`
 * bytes of the Pek character set at `out`. Returns the number of bytes
 * written; 0 when a character cannot be written in the Pek character set,
 * the output does not fit, or an argument is bad. `defaultChar` must be
 * null (no substitution is made); *usedDefault (when given) is set to 0. */
PEK_I18N_API int PekI18nConvertChar(uint32_t context, const char16_t* wide, int count, char* out, int size,
                                    const char* defaultChar, int* usedDefault);

#ifdef __cplusplus
}
#endif

#endif
