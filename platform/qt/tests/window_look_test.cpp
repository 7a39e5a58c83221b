// Window placement, file-type icons and Qt's Chinese texts.
#include "arv/platform/qt/window_look.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "arv/testsupport/qt_app.h"

namespace arv::test {
namespace {

// The window is moved to the corner first, so that a CentreOnScreen that does nothing fails. The
// 10 pixels are the sum of both axes' distances and leave room for small shifts when the window is
// shown.
TEST(WindowLookTest, CentredWindowStandsInTheMiddleOfTheScreen) {
  TestApp();
  QWidget window;
  window.resize(300, 200);
  window.move(0, 0);
  CentreOnScreen(window);
  window.show();
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((window.frameGeometry().center() - middle).manhattanLength(), 10)
      << window.frameGeometry().center().x() << "," << window.frameGeometry().center().y();
}

TEST(WindowLookTest, EveryFileTypeHasAnIcon) {
  TestApp();
  // The last three names have no common extension and so test the fallbacks.
  for (const char* name : {"report.doc", "photo.jpg", "archive.unknown-type", "noextension", ".profile"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileTypeIcon(QString::fromUtf8(name)).isNull());
  }
}

TEST(WindowLookTest, QtsOwnTextsAreChinese) {
  QApplication& app = TestApp();
  ASSERT_TRUE(InstallQtChineseTranslation(app)) << "Qt's zh_CN translation is installed (qt6-translations-l10n)";
  // The standard buttons and the edit fields' menu.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
  // An untranslated text comes back as its source, so being different is enough to show that a
  // translation was found.
  EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

}  // namespace
}  // namespace arv::test
