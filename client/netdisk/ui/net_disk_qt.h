// GBK texts and file icons in the net-disk windows.
#pragma once

#include <QFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "arv/platform/core/gbk.h"

namespace arv::netdisk_ui {

inline QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// For display only: bytes that are no valid GBK still show, one by one.
inline QString FromGbk(const std::string& gbk) {
  if (const std::optional<std::string> utf8 = GbkToUtf8(gbk)) return QString::fromStdString(*utf8);
  return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

// nullopt for a text that GBK cannot hold.
inline std::optional<std::string> ToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }

// The desktop's small icon for a file of that name.
inline QIcon IconForName(const QString& name) {
  static const QMimeDatabase mimes;
  static const QFileIconProvider provider;
  return QIcon::fromTheme(mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension).iconName(),
                          provider.icon(QFileIconProvider::File));
}

}  // namespace arv::netdisk_ui
