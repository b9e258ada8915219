/* Yol, the suite's support library for other software: basic types, the
 * result code YOL_RESULT with every code the library returns or logs, and the
 * library's last error.
 *
 * YOL_RESULT is a signed 32-bit value:
 *   bits 31-30  severity: 0 success, 1 informational, 2 warning, 3 error
 *   bit  29     set on every code of this scheme; a value with bit 29 clear
 *               is a platform message id and is never looked up as a source
 *   bit  28     always 0
 *   bits 27-16  subsystem id (the library's own is 0x081)
 *   bits 15-0   code within the subsystem
 * A result is a failure when it is negative (severity 2 or 3).
 *
 * Usable from C and C++. */
#ifndef YOL_BASE_H
#define YOL_BASE_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#include <uchar.h>
#endif

#define YOL_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define YOL_EXTERN_C extern "C"
#else
#define YOL_EXTERN_C
#endif

typedef int32_t YOL_RESULT;
/* The platform boolean the library's operations return. */
typedef int YOL_BOOL;
#define YOL_TRUE 1
#define YOL_FALSE 0

#define YOL_SEVERITY(r) ((int)(((uint32_t)(r) >> 30) & 0x3u))
#define YOL_IS_SCHEME(r) ((((uint32_t)(r)) & 0x20000000u) != 0)
#define YOL_SUBSYSTEM(r) ((unsigned)(((uint32_t)(r) >> 16) & 0xFFFu))
#define YOL_CODE(r) ((unsigned)((uint32_t)(r) & 0xFFFFu))
#define YOL_FAILED(r) ((YOL_RESULT)(r) < 0)
#define YOL_SUCCEEDED(r) ((YOL_RESULT)(r) >= 0)

/* The library's own subsystem and event source. */
#define YOL_SUBSYSTEM_ID 0x081u

/* Success, and the event id of foreign messages. */
#define YOL_S_OK ((YOL_RESULT)0x20000000)
#define YOL_S_NO_VALUE ((YOL_RESULT)0x20000001)      /* a YolCError that holds nothing */
#define YOL_S_FOREIGN_EVENT ((YOL_RESULT)0x2000FFFF) /* a message of another event source */

/* Error lists. */
#define YOL_E_ERRLIST_NO_MEMORY ((YOL_RESULT)0xE0810065u)  /* an error was not added: no memory */
#define YOL_E_ERRLIST_FULL ((YOL_RESULT)0xE0810066u)       /* the list holds 10 errors */
#define YOL_E_ERRLIST_INDEX ((YOL_RESULT)0xE0810067u)      /* index out of range */
#define YOL_E_ERRLIST_NO_EVLOG ((YOL_RESULT)0xE0810068u)   /* the list has no event log */
#define YOL_E_ERRLIST_LOG_FAILED ((YOL_RESULT)0xE0810069u) /* logging an error of the list failed */

/* Arguments, source names, message library paths and formatting. */
#define YOL_E_NULL_POINTER ((YOL_RESULT)0xE08100C9u)        /* a required pointer argument is null */
#define YOL_E_NO_SOURCE ((YOL_RESULT)0xE08100CBu)           /* no event source for the subsystem id */
#define YOL_E_MSGPATH_NO_SOURCE ((YOL_RESULT)0xE08100CCu)   /* no source name for the code */
#define YOL_E_MSGPATH_OPEN_KEY ((YOL_RESULT)0xE08100CDu)    /* opening the source's event-log key failed */
#define YOL_E_MSGPATH_CLOSE_KEY ((YOL_RESULT)0xE08100CEu)   /* closing that key failed (logged only) */
#define YOL_E_MSGPATH_READ_VALUE ((YOL_RESULT)0xE08100CFu)  /* reading "EventMessageFile" failed */
#define YOL_E_MSGPATH_EXPAND ((YOL_RESULT)0xE08100D0u)      /* expanding environment strings failed */
#define YOL_E_MSGPATH_TOO_LONG ((YOL_RESULT)0xE08100D1u)    /* the expanded path does not fit */
#define YOL_E_MSGPATH_VALUE_TYPE ((YOL_RESULT)0xE08100D2u)  /* neither a plain nor an expandable string */
#define YOL_E_CONVERSION ((YOL_RESULT)0xE08100D3u)          /* converting wide and narrow text failed */
#define YOL_E_BUFFER_TOO_SMALL ((YOL_RESULT)0xE08100D4u)    /* a name or path does not fit the buffer */
#define YOL_E_FORMAT_NO_PATH ((YOL_RESULT)0xE08100D5u)      /* finding the message library's path failed */
#define YOL_E_FORMAT_LOAD ((YOL_RESULT)0xE08100D6u)         /* loading the message library failed */
#define YOL_E_FORMAT_FROM_LIBRARY ((YOL_RESULT)0xE08100D7u) /* formatting from the message library failed */
#define YOL_E_FORMAT_NO_LIBRARY ((YOL_RESULT)0xE08100D8u)   /* formatting without a message library failed */

/* Registry values and watched data values. */
#define YOL_E_REG_NOT_DWORD ((YOL_RESULT)0xE0810191u)      /* the value is not a 32-bit number */
#define YOL_E_REG_NOT_STRING ((YOL_RESULT)0xE0810192u)     /* not a plain or expandable string */
#define YOL_E_REG_MISSING ((YOL_RESULT)0xE0810193u)        /* missing value, unreadable data value, bad address */
#define YOL_E_SECOND_SUBSCRIBER ((YOL_RESULT)0xE0810194u)  /* a second, different subscriber; no event handle */

/* Resource modules. */
#define YOL_E_RESOURCE_MODULE ((YOL_RESULT)0xE08101F5u)  /* a resource module cannot be used (logged only) */

/* The library's last error, one per thread, in place of the platform's:
 * platform error numbers (2 not found, 87 bad parameter, 122 buffer too
 * small, ...) and errno values that applications store for LogError. */
YOL_EXTERN_C YOL_API uint32_t YolGetLastError(void);
YOL_EXTERN_C YOL_API void YolSetLastError(uint32_t error);

#endif
