// The status codes a node reports in its packets: the node's own codes
// 0xF01-0xF05, and the attached computer's, split into a class (bits 16-23)
// and a detail (bits 0-11). Texts are kept exactly as operators know them.
#include <fmt/format.h>
#include <fmt/printf.h>

#include "outside/link_control/node_packets.h"

namespace vor::linkpackets {
namespace {

// One row of a lookup table: a key, the operator's text for it and what the request does next. The
// four tables below share this type, but each keys on a different part of the status code.
struct DetailText {
  // Compared for equality with the detail in the Ferrule and disk tables, with the class in
  // kClassTexts, and with the whole 24-bit code in kNodeCodes.
  std::uint32_t detail;
  // A printf format that takes one unsigned argument. The literal 0 before %o marks the number as
  // octal, so detail 8 prints as 010.
  const char* text;
  Outcome outcome;
};

// Details of class 128. The keys are single bits but are matched as whole values: 24 (8 and 16
// together) finds no row and is reported as unknown, 030.
constexpr DetailText kFerruleDetails[] = {
    {8, "Zep Ferrule error -- Type mismatch. 0%o.", Outcome::Failed},
    {16, "Zep Ferrule error -- File in use. 0%o.", Outcome::Failed},
    {32, "Zep Ferrule error -- syntax error. 0%o.", Outcome::Failed},
    {64, "Zep Ferrule error -- Illegal FCB or address or file does not exist. 0%o.", Outcome::Failed},
    {128, "Zep Ferrule error -- Logical chaining error. 0%o.", Outcome::Failed},
    {256, "Zep Ferrule error -- Media full -- operation aborted. 0%o.", Outcome::Failed},
    {512, "Zep Ferrule error -- All file control blocks in use. 0%o.", Outcome::Retry},
    {1024, "Zep Ferrule error -- Media not on-line. 0%o.", Outcome::Failed},
    {2048, "Zep Ferrule error -- Hardware mass storage error. 0%o", Outcome::Failed},
};

// Details of class 139, written in decimal here but shown to operators in octal: 146 appears as
// 0222.
constexpr DetailText kDiskDetails[] = {
    {146, "Zep Disk error -- KELM uncorrectable EDAC error. 0%o.", Outcome::Failed},
    {149, "Zep Disk error -- No spare sectors available. 0%o.", Outcome::Failed},
    {176, "Zep Disk error -- Drive write protected. 0%o.", Outcome::Failed},
    {177, "Zep Disk error -- Illegal cylinder specified. 0%o.", Outcome::Failed},
    {183, "Zep Disk error -- Illegal head specified. 0%o.", Outcome::Failed},
    {184, "Zep Disk error -- No response - request never initiated. 0%o.", Outcome::Failed},
    {188, "Zep Disk error -- Unit not ready. 0%o.", Outcome::Failed},
    {190, "Zep Disk error -- Unit not responding. 0%o.", Outcome::Failed},
    {202, "Zep Disk error -- No unit present. 0%o.", Outcome::Failed},
    {208, "Zep Disk error -- Miscellaneous controller error. 0%o.", Outcome::Failed},
    {224, "Zep Disk error -- Parity error on Pavrel Bus I/O. 0%o.", Outcome::Failed},
    {225, "Zep Disk error -- Pavrel bus: Check alarm. 0%o.", Outcome::Failed},
};

// Classes whose text takes the class itself as its argument.
constexpr DetailText kClassTexts[] = {
    {129, "Zep error -- Connection Error-Terminate. 0%o.", Outcome::Failed},
    {130, "Zep error -- Out-of order error -terminate I/O. 0%o.", Outcome::Failed},
    {131, "Zep error -- Busy. 0%o.", Outcome::Retry},
    {132, "Zep error -- Abort Operation and re-sync. 0%o.", Outcome::Retry},
    {133, "Zep error -- Invalid Memory address. 0%o.", Outcome::Failed},
    {134, "Zep error -- Invalid Memory controller volume ID. 0%o.", Outcome::Failed},
    {135, "Zep error -- Invalid file Name. 0%o.", Outcome::Failed},
    {137, "Zep error -- Invalid Contents of data buffer. 0%o.", Outcome::Failed},
    {138, "Zep error -- Timeout error. 0%o.", Outcome::Failed},
    {140, "Zep error -- File exists but overwrite not specified. 0%o.", Outcome::Failed},
    {141, "Zep error -- Invalid record structure encountered. 0%o.", Outcome::Failed},
};

// Matched against the full code, so 0xF01 is found only when the class bits are zero. These print
// in hex, without a prefix.
constexpr DetailText kNodeCodes[] = {
    {0xF01, "Nem Error -- Kestra/Nem processing error - data transfer aborted. %x", Outcome::Unrecoverable},
    {0xF02, "Nem Error -- Invalid message (message sequence or content error. %x", Outcome::Retry},
    {0xF03, "Nem Error -- Kestra file transfer unavailable. %x", Outcome::Unrecoverable},
    {0xF04, "Nem Error -- Invalid buffer size. %x", Outcome::Failed},
    {0xF05, "Zep busy -- Will retry in 15 seconds.. %x", Outcome::Retry},
};

// Linear search; the array's length is deduced, so a row can be added without changing a count.
// The result points into the static table, and null leaves the fallback text to the caller.
template <std::size_t N>
const DetailText* findStatusText(const DetailText (&table)[N], std::uint32_t key) {
  for (const auto& d : table)
    if (d.detail == key) return &d;
  return nullptr;
}

// The format is chosen at run time, so its conversion has to suit the single unsigned argument.
StatusReport formatted(const char* format, std::uint32_t argument, Outcome outcome) {
  return StatusReport{fmt::sprintf(format, argument), outcome};
}

}  // namespace

// Goes from the most specific match to the least: whole code, then class with detail, then class
// alone. Every code gets a report; even 0 ends as an unknown error with Failed, so success has to
// be sorted out before the call.
StatusReport describeStatus(std::uint32_t code) {
  // Drops the top byte of a raw status word, which would otherwise defeat the whole-code match
  // below.
  code = statusCode(code);
  if (const auto* n = findStatusText(kNodeCodes, code)) return formatted(n->text, code, n->outcome);
  const std::uint32_t cls = statusClass(code);
  const std::uint32_t detail = statusDetail(code);
  if (cls == 128) {
    // Answered apart from the table because this text has no number to fill in.
    if (detail == 4) return StatusReport{"Zep Empty Ferrule Catalog", Outcome::Failed};
    if (const auto* d = findStatusText(kFerruleDetails, detail)) return formatted(d->text, detail, d->outcome);
    return formatted("Zep Ferrule error -- Unknown. 0%o.", detail, Outcome::Failed);
  }
  if (cls == 139) {
    if (const auto* d = findStatusText(kDiskDetails, detail)) return formatted(d->text, detail, d->outcome);
    // Tests bits 4-7 alone, so a whole range shares this text: detail 0xA3 prints as 0243, while
    // 0xCA has its A in the low digit and does not match.
    if (((code >> 4) & 0xF) == 0xA) return formatted("Zep Disk error -- Drive sense error: 0%o.", detail, Outcome::Failed);
    return formatted("Zep Disk error -- Unknown: 0%o.", detail, Outcome::Failed);
  }
  // The detail is ignored from here on: 0x830000 has class 131, prints 0203 and asks for a retry.
  if (const auto* c = findStatusText(kClassTexts, cls)) return formatted(c->text, cls, c->outcome);
  return formatted("Zep error -- Unknown. 0%o.", cls, Outcome::Failed);
}

}  // namespace vor::linkpackets
