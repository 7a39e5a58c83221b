/*
 * Converts text between GBK byte strings and Qt's QString, in both directions by way of UTF-8.
 */
#include "arv/client/sendword/send_word_qt.h"

#include <QByteArray>

#include "arv/platform/core/gbk.h"

namespace arv::sendword_ui {

QString FromGbk(const std::string& gbk) {
  if (auto utf8 = GbkToUtf8(gbk)) return QString::fromStdString(*utf8);
  // Bytes that do not convert still show, one character per byte.
  return QString::fromLatin1(QByteArray::fromStdString(gbk));
}

std::optional<std::string> ToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }

}  // namespace arv::sendword_ui
