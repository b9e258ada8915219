/* Yol: event source names of result codes, message library paths, message
 * formatting and the plain message box. Texts come in a wide form (W,
 * UTF-16) and a narrow form (A, the Windows-1252 "ANSI" code page); sizes are
 * in characters (W) or bytes (A) and always count room for the terminator.
 *
 * Every failure of these functions is also logged to the library's own event
 * source "YOL" with the code as event id. Usable from C and C++. */
#ifndef YOL_MESSAGES_H
#define YOL_MESSAGES_H

#include "yol_base.h"

#ifdef __cplusplus
#include <cstdarg>
#else
#include <stdarg.h>
#endif

/* Flags of YolFormatMessageW/A (the platform formatter's numbers). */
#define YOL_FORMAT_IGNORE_INSERTS 0x00000200u  /* copy %1..%99 as they stand */
#define YOL_FORMAT_FROM_STRING 0x00000400u     /* the source is the message text */
#define YOL_FORMAT_FROM_HMODULE 0x00000800u    /* from a message library */
#define YOL_FORMAT_FROM_SYSTEM 0x00001000u     /* the system's texts of error numbers */
#define YOL_FORMAT_ARGUMENT_ARRAY 0x00002000u  /* the arguments are an array, not a va_list */

/* Language ids. */
#define YOL_LANG_NEUTRAL 0x0000u
#define YOL_LANG_DEFAULT 0x0400u  /* neutral, default sublanguage */

/* The event source name of the code's subsystem. On entry the buffer may
 * hold a preferred name: when the subsystem lists it (exact case), it is the
 * answer; otherwise the subsystem's first name. The name is stored only when
 * it is shorter than `size`. Results: YOL_S_OK with *length the name's
 * length; YOL_E_NO_SOURCE with *length 0; YOL_E_NULL_POINTER. */
YOL_EXTERN_C YOL_API YOL_RESULT YolGetSourceNameW(YOL_RESULT code, uint32_t* length, char16_t* name, uint32_t size);
YOL_EXTERN_C YOL_API YOL_RESULT YolGetSourceNameA(YOL_RESULT code, uint32_t* length, char* name, uint32_t size);

/* A message box: `owner` is ignored; the style and answer numbers are the
 * platform's (MB_OK 0, MB_ICONSTOP 0x10, ... IDOK 1, IDCANCEL 2, ...). A
 * null caption is "Error". Blocks until answered. */
YOL_EXTERN_C YOL_API int YOL_MessageBox(void* owner, const char16_t* text, const char16_t* caption,
                                        uint32_t type);

/* The path of the message library (a message catalogue, see the library's
 * README) registered for the event source of the code's subsystem: value
 * "EventMessageFile" of HKLM "System\CurrentControlSet\Services\EventLog\
 * Application\<source>", a plain or an expandable string (%VAR% taken from
 * the environment), resolved to a path of this machine. On success *length
 * holds the path's length without the terminator. */
YOL_EXTERN_C YOL_API YOL_RESULT YolGetMessageDllPathW(YOL_RESULT code, uint32_t* length, char16_t* path,
                                                      uint32_t size);
YOL_EXTERN_C YOL_API YOL_RESULT YolGetMessageDllPathA(YOL_RESULT code, uint32_t* length, char* path,
                                                      uint32_t size);

/* The text of `code`, formatted as the platform formatter does. A code with
 * bit 29 set is taken from its subsystem's message library (loaded once and
 * kept) unless YOL_FORMAT_FROM_STRING is given; then `source` plays no part.
 * Otherwise the caller's flags and source rule: FROM_STRING (source is the
 * text, char16_t* for W, char* for A), FROM_SYSTEM, or both. `arguments` is
 * a va_list* or, with YOL_FORMAT_ARGUMENT_ARRAY, an array of pointer-sized
 * values cast to va_list*; it may be null when nothing is inserted.
 * Inserts: %1..%99 with an optional printf format between "!" (default !s!;
 * flags -+ 0#, width, precision, h l ll I64 I32 I w, conversions d i u o x X
 * c C s S p; "*" is not supported), and %0 (end without more text), %%, %n
 * (CR LF), %r, %t, "% ", %., %!. The language asked, else neutral, else the
 * first the library holds. *length receives the characters (W) or bytes (A)
 * stored without the terminator; 0 on failure. */
YOL_EXTERN_C YOL_API YOL_RESULT YolFormatMessageW(YOL_RESULT code, uint32_t* length, uint32_t flags,
                                                  const void* source, uint32_t languageId, char16_t* buffer,
                                                  uint32_t size, va_list* arguments);
YOL_EXTERN_C YOL_API YOL_RESULT YolFormatMessageA(YOL_RESULT code, uint32_t* length, uint32_t flags,
                                                  const void* source, uint32_t languageId, char* buffer,
                                                  uint32_t size, va_list* arguments);

#endif
