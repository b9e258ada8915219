// Turns one chapter of the user guide (Markdown, with its screenshots beside
// it) into a PDF. The output depends only on the input and the packaged
// DejaVu fonts: the dates and the document identity that a PDF writer stamps
// are fixed, so every machine makes the same bytes.
//
//   guide_pdf CHAPTER.md OUT.pdf
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>

#include <cstdio>

namespace {

constexpr const char* kFamily = "DejaVu Sans";

int fail(const QString& text) {
  std::fprintf(stderr, "guide_pdf: %s\n", qPrintable(text));
  return 1;
}

// Screenshots wider than the text are scaled down to its width. Each is
// kept in the document itself: printing lays out a copy of the document,
// which loads nothing from files.
void fitImages(QTextDocument& doc, qreal width) {
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat image = fragment.charFormat().toImageFormat();
      const QImage picture = doc.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
      if (picture.isNull()) continue;
      doc.addResource(QTextDocument::ImageResource, QUrl(image.name()), picture);
      const qreal scale = picture.width() > width ? width / picture.width() : 1.0;
      image.setWidth(picture.width() * scale);
      image.setHeight(picture.height() * scale);
      QTextCursor cursor(&doc);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(image);
    }
  }
}

// Tables as a reader expects them: full width, thin grey rules, some air
// around the text of a cell.
void formatTables(QTextDocument& doc) {
  for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table) continue;
    QTextTableFormat format = table->format();
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setCellPadding(3);
    format.setCellSpacing(0);
    format.setBorder(0.5);
    format.setBorderBrush(QColor(0x99, 0x99, 0x99));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    table->setFormat(format);
  }
}

// The writer stamps the time of writing and a random identity; the same
// bytes come out when both are replaced by fixed texts of the same length
// (so that the cross-reference offsets stay right).
QByteArray fixStamps(QByteArray pdf) {
  static const QRegularExpression date(QStringLiteral("D:\\d{14}[^)]*"));
  static const QRegularExpression xmpDate(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[^<]*"));
  static const QRegularExpression uuid(
      QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
  static const QRegularExpression id(QStringLiteral("/ID *\\[ *<([0-9a-fA-F]+)> *<([0-9a-fA-F]+)> *\\]"));
  QString text = QString::fromLatin1(pdf);
  auto replaceAll = [&](const QRegularExpression& re, QChar fill, const QString& lead) {
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    QList<QRegularExpressionMatch> found;
    while (it.hasNext()) found.append(it.next());
    for (const auto& m : found) {
      for (int g = m.lastCapturedIndex() > 0 ? 1 : 0; g <= m.lastCapturedIndex(); ++g) {
        QString same = lead.left(m.capturedLength(g));
        same += QString(m.capturedLength(g) - same.size(), fill);
        text.replace(m.capturedStart(g), m.capturedLength(g), same);
      }
    }
  };
  replaceAll(date, QLatin1Char('0'), QStringLiteral("D:20260101000000Z"));
  replaceAll(xmpDate, QLatin1Char('0'), QStringLiteral("2026-01-01T00:00:00Z"));
  replaceAll(uuid, QLatin1Char('0'), QString());
  replaceAll(id, QLatin1Char('0'), QString());
  return text.toLatin1();
}

}  // namespace

int main(int argc, char** argv) {
  // The writer keeps its fonts in hashes: with the per-process random seed
  // they would come out in a different order on each run.
  QHashSeed::setDeterministicGlobalSeed();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) return fail(QStringLiteral("usage: guide_pdf CHAPTER.md OUT.pdf"));
  const QString source = QString::fromLocal8Bit(argv[1]);
  const QString target = QString::fromLocal8Bit(argv[2]);

  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return fail(source + QStringLiteral(": ") + in.errorString());
  const QString markdown = QString::fromUtf8(in.readAll());

  QFont font(QString::fromLatin1(kFamily), 10);
  // No ligatures (Qt shapes without them once any letter spacing is set):
  // the text a reader searches or copies then holds "fi" and "fl" as typed.
  font.setLetterSpacing(QFont::PercentageSpacing, 100.01);
  if (QFontInfo(font).family() != QLatin1String(kFamily))
    return fail(QStringLiteral("the font %1 is not installed (package fonts-dejavu-core)").arg(kFamily));

  QString title = QFileInfo(source).completeBaseName();
  static const QRegularExpression heading(QStringLiteral("^# +(.+)$"), QRegularExpression::MultilineOption);
  if (const auto m = heading.match(markdown); m.hasMatch()) title = m.captured(1).trimmed();

  QString partial = target + QStringLiteral(".part");
  {
    QPdfWriter writer(partial);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Vor user guide"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Millimeter));
    writer.setResolution(300);

    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setBaseUrl(QUrl::fromLocalFile(QFileInfo(source).absolutePath() + QLatin1Char('/')));
    doc.setMarkdown(markdown);
    // Printing lays the text out at the writer's resolution inside margins
    // of 2 cm; image sizes count in pixels of 1/96 inch.
    const qreal textWidth = (QPageSize(QPageSize::A4).size(QPageSize::Millimeter).width() - 40) / 25.4 * 96;
    fitImages(doc, textWidth);
    formatTables(doc);
    doc.print(&writer);
  }
  QFile written(partial);
  if (!written.open(QIODevice::ReadOnly)) return fail(partial + QStringLiteral(": ") + written.errorString());
  const QByteArray fixed = fixStamps(written.readAll());
  written.close();
  QFile out(partial);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(fixed) != fixed.size())
    return fail(partial + QStringLiteral(": ") + out.errorString());
  out.close();
  QFile::remove(target);
  if (!QFile::rename(partial, target)) return fail(QStringLiteral("cannot write ") + target);
  return 0;
}
