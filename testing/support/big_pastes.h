#pragma once
// Clipboard texts far beyond what a typed line can send, for the paste tests
// of the typers and the console.

#include <QString>

namespace vor::testsupport {

// One line of a little over 3 MB: "HEAD" and then 'W's.
inline QString longPastedLine() { return QStringLiteral("HEAD") + QString(3 << 20, u'W'); }

// 200,000 short numbered lines ("L000000" to "L199999"), each ending in CR LF.
inline QString manyPastedLines() {
  QString lines;
  for (int i = 0; i < 200000; ++i) lines += QStringLiteral("L%1\r\n").arg(i, 6, 10, QLatin1Char('0'));
  return lines;
}

// 100,000 lines of nine characters ("P00000 XX" to "P99999 XX"), each
// ending in CR LF: a paste's bound falls inside a line.
inline QString unevenPastedLines() {
  QString lines;
  for (int i = 0; i < 100000; ++i) lines += QStringLiteral("P%1 XX\r\n").arg(i, 5, 10, QLatin1Char('0'));
  return lines;
}

}  // namespace vor::testsupport
