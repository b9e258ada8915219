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

}  // namespace vor::testsupport
