// QFILE documents: binary files (file type 513) in which DMPSAVE dumps
// arrive. Within a record, after its word count and two words of its own,
// control words each followed by their data:
//   bits 23-20 = 0   literal run: c words follow, listed as they are
//   bits 23-20 = 8   repeat: one word follows, listed c times
//   bits 23-20 = 12  end of record: the rest of the record is skipped; the
//                    next record begins with its count and two words
//   anything else    ignored
// c is bits 14-0; a literal or repeat word with any of bits 19-15 set is
// ignored. Runs that reach a record's end go on in the next record after its
// count. The expanded words are listed in octal from address 0.
#pragma once

#include <cstdint>

#include "viewer/nisselkit/listings.h"

namespace vor::nisselkit {

// Whether the header's type field names a QFILE: its last three digits are
// 513 (the first two are not looked at).
bool isQfileType(const unsigned char* header);

enum class QfileLook { Passes, Fails, TooFewWords };

// The look of a QFILE in the three words after the header (record mode):
// a first record of 40 words whose first word is below 52 and whose second
// word has 4 in bits 23-20.
QfileLook qfileTest(WordReader& reader);

enum class DmpsaveEnd {
  Listed,       // the input ended
  ShortRecord,  // a record's count is smaller than the words already taken
                // from it: the counts no longer describe the input
};

// Expands the runs of a QFILE from byte 0 into an octal listing: lines of 8
// words; a full line is written when the next word comes and after each
// literal run; the last line, of 1 to 8 words, is padded and has no CR LF.
// Reads the input once, never past its end. On ShortRecord the words
// expanded so far are listed as at the end. Throws FileError.
DmpsaveEnd ListDmpsave(ByteInput& in, TextOutput& out, ReaderState& state);

}  // namespace vor::nisselkit
