/*
 * Small helpers for the look of windows: placement, file icons and Qt's own texts.
 */
#include "arv/platform/qt/window_look.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMimeDatabase>
#include <QScreen>
#include <QTranslator>
#include <QWidget>

namespace arv {

void CentreOnScreen(QWidget& window) {
  QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // The frame includes the title bar, and move() places the frame's corner, so both use the same
  // rectangle.
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

QIcon FileTypeIcon(const QString& fileName) {
  static const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  // The exact type's icon is tried first, then its generic one, then the provider's plain file
  // icon.
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) {
    static const QFileIconProvider provider;
    icon = provider.icon(QFileIconProvider::File);
  }
  return icon;
}

bool InstallQtChineseTranslation(QCoreApplication& app) {
  // The application owns the translator, which must live as long as it is installed.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace arv
