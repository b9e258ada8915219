// The viewer's window as an operator sees it, holding a memory image's
// listing, saved as test-artifacts/nissel.png and checked for its caption,
// the format panel, text in the view and the Document Selection box above it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStatusBar>

#include <cstdlib>

#include "platform/settings/user_settings.h"
#include "viewer/nissel/tests/nissel_support.h"
#include "viewer/nissel/text_view.h"

namespace vor::nissel::testing {
namespace {

using NisselScreenshot = ViewerTest;

TEST_F(NisselScreenshot, WindowWithAMemoryImageListing) {
  // Nearly the whole screen, and a font size at which a listing line fits.
  for (auto [key, value] : {std::pair{"Top", "10"}, {"Left", "10"}, {"Width", "11900"}, {"Height", "8400"}})
    settings::writeUserSetting(kSettingsApp, "FTView", key, value);
  settings::writeUserSetting(kSettingsApp, "FontOpenClick", "Fontsize", "8");
  frmViewer* w = open();
  w->show();
  const std::string path = document("EXAMPLE.MEM", exampleMem());
  w->address()->setEditText(QString::fromStdString(path));
  w->cmbAddress_Enter();
  ASSERT_TRUE(settle(w));
  ASSERT_EQ(w->view()->text(), exampleOctalLine());

  const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (const char* dir = std::getenv("VOR_TEST_ARTIFACTS")) {
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(image.save(QDir(dir).filePath("nissel.png")));
  }

  EXPECT_EQ(w->windowTitle(), "File Viewer");
  // Panel 7 names the format, in full, inside the window.
  auto* panel7 = w->findChild<QLabel*>("Panel7");
  ASSERT_NE(panel7, nullptr);
  EXPECT_EQ(panel7->text(), "Kestra OCTAL Format  ");
  EXPECT_TRUE(panel7->isVisible());
  const QRect panelRect(panel7->mapTo(w, QPoint(0, 0)), panel7->size());
  EXPECT_TRUE(w->rect().contains(panelRect));
  EXPECT_GE(panel7->contentsRect().width(), panel7->fontMetrics().horizontalAdvance(panel7->text().trimmed()));

  // Text pixels in the view: ink of another colour than the view's ground.
  QWidget* viewport = w->view()->viewport();
  const QRect viewRect(viewport->mapTo(w, QPoint(0, 0)), viewport->size());
  const QRgb ground = viewport->palette().color(QPalette::Base).rgb();
  int ink = 0;
  for (int y = viewRect.top(); y <= viewRect.bottom(); ++y)
    for (int x = viewRect.left(); x <= viewRect.right(); ++x)
      if ((image.pixel(x, y) | 0xFF000000) != (ground | 0xFF000000)) ++ink;
  EXPECT_GT(ink, 200);

  // The Document Selection box and its caption sit above the view.
  auto* box = w->findChild<QComboBox*>("cmbAddress");
  auto* caption = w->findChild<QLabel*>("lblFileHistory");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "Document Selection:");
  EXPECT_LE(box->mapTo(w, QPoint(0, box->height())).y(), viewRect.top());
  EXPECT_LE(caption->mapTo(w, QPoint(0, caption->height())).y(), viewRect.top());
  EXPECT_EQ(box->currentText().toStdString(), path);
}

}  // namespace
}  // namespace vor::nissel::testing
