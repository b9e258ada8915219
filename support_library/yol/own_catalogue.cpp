// The texts of the library's own events (source "YOL"), in the catalogue
// format of README.md. %1 is always the id string that names the calling
// program; the other inserts are the strings each failure reports, numbers
// written "0x%x".
#include "support_library/yol/frame.h"

namespace vor::yol {

// Returns a view of a string literal, so the text stays valid for the whole run and needs no
// freeing. The insert order is a contract with the callers: %2 and onward match the strings given
// to logOwn in sequence. ResourceModules::load passes function, path, error and reason, which fill
// %2, %3, %4 and %5 of the resource module text.
std::string_view ownCatalogueText() {
  // The literal is raw: quotes, backslashes and line ends below reach the reader as typed. A
  // closing parenthesis directly followed by a double quote would end it early, so a text such as
  // (error %3) must not be followed at once by a quote.
  return R"(# Event source YOL
20000000=%1: the operation completed.
20000001=%1: the error value holds no code.
2000FFFF=%3: from source %1%2: %4
E0810065=%1: an error was not added to the list: no memory is left for it.
E0810066=%1: the error list is full (10 errors).
E0810067=%1: the error list has no error at that index.
E0810068=%1: the error list has no event log.
E0810069=%1: logging an error of the list failed.
E08100C9=%1: %2 was called with a required pointer argument that is null.
E08100CB=%1: no event source is known for the subsystem of the code.
E08100CC=%1: %2: no event source is known for the code (result %3).
E08100CD=%1: %2: the event log key of source %4 cannot be opened (error %3).
E08100CE=%1: %2: the event log key cannot be closed (error %3).
E08100CF=%1: %2: the value EventMessageFile cannot be read (error %3).
E08100D0=%1: %2: the environment strings of EventMessageFile cannot be expanded (error %3).
E08100D1=%1: %2: the expanded message library path needs %3 characters; the buffer holds %4.
E08100D2=%1: %2: EventMessageFile is of type %3, neither a plain nor an expandable string.
E08100D3=%1: %2: converting between wide and narrow text failed (error %3).
E08100D4=%1: %2: a name or path of %3 characters does not fit a buffer of %4.
E08100D5=%1: formatting "%2": the message library's path cannot be found (result %3).
E08100D6=%1: formatting "%2": the message library %4 cannot be loaded (error %3). %5
E08100D7=%1: formatting "%2" from the message library failed (error %3).
E08100D8=%1: formatting "%2" failed (error %3).
E0810191=%1: the registry value is not a 32-bit number.
E0810192=%1: the registry value is not a plain or expandable string.
E0810193=%1: the value is missing or cannot be read.
E0810194=%1: a second, different subscriber, or no event handle.
E08101F5=%1: %2: the resource module %3 cannot be used (error %4). %5
)";
}

}  // namespace vor::yol
