// What the typers' paper window and the console's terminal view share: the
// character a key types, line ends as the view shows them, and output put
// at the end in a colour with the oldest lines going once a limit is passed.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

class QKeyEvent;
class QPlainTextEdit;

namespace vor::typer {

// The shape of a paper: no wrapping (long lines scroll sideways), both
// scroll bars, no undo history (output only grows), the view's own
// right-button handling.
void setUpPaper(QPlainTextEdit& edit);

// The paper's font: the first of `families` found, bold, fixed pitch,
// `twips` high.
QFont paperFont(const QStringList& families, std::int32_t twips);

// The character a key types onto the paper (ESC, CR, Tab, Backspace,
// Ctrl+letter as control characters, printable ASCII); 0 for a key that
// types none.
char typedCharacter(const QKeyEvent* event);

// Line ends as the view takes them: CR LF, LF and a lone CR each end a line.
QString paperText(const std::string& text);

// Inserts `text` at the end of `edit` in `colour` (0x00BBGGRR; the rest of
// the format is the current one), drops the oldest whole lines when the
// text passes `limit` characters (a tenth of the limit at once, so that a
// full view does not pay for a cut on every line), and puts the caret at
// the end.
void appendAtEnd(QPlainTextEdit& edit, const std::string& text, std::int32_t colour, int limit);

}  // namespace vor::typer
