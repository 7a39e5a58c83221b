// Texts and file icons in the net-disk windows.
#pragma once

#include <QFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>

#include <string_view>

#include "arv/platform/qt/qt_gbk.h"

namespace arv::netdisk_ui {

inline QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The desktop's small icon for a file of that name.
inline QIcon IconForName(const QString& name) {
  static const QMimeDatabase mimes;
  static const QFileIconProvider provider;
  return QIcon::fromTheme(mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension).iconName(),
                          provider.icon(QFileIconProvider::File));
}

}  // namespace arv::netdisk_ui
