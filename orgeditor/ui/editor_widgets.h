// The pieces the editor's two windows share: their colours and font, the image buttons with their
// pressed pictures, the fields' filter and the popup menu's drawing.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QProxyStyle>
#include <QString>
#include <QValidator>

#include <string>
#include <string_view>

#include "arv/orgeditor/editor_texts.h"
#include "arv/orgeditor/field_rules.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace arv::orgui {

inline const QColor DarkBlue{33, 65, 148};   // window frame, bottom panel, splitter, heading bars' rule
inline const QColor FrameBlue{99, 134, 214};  // the fields' frames; a highlighted menu item
inline const QColor LightBlue{222, 231, 255}; // panels, notes, the grid's fixed cells, the menu
inline const QColor PaleBlue{242, 250, 255};  // headings, tree and grid

QString Ui(std::string_view utf8);

// 宋体 at 9 points, or the CJK faces that stand in for it.
QFont EditorFont();

// A widget filled with one colour.
void Fill(QWidget* widget, const QColor& colour);

enum class TPicture { Add, Change, Delete, Ok, Cancel };

// A picture that shows its pressed picture while the left button is held on it; the click runs
// its action. Not a focus stop, as a picture is not.
class TImageButton : public QAbstractButton {
 public:
  TImageButton(TPicture picture, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap normal_;
  QPixmap pressed_;
};

// The tree's two pictures: a node, and the selected node.
QIcon NodeIcon();

// Typed or pasted, what the field cannot hold is left out (see FitField).
class TFieldValidator : public QValidator {
 public:
  TFieldValidator(const TFieldRule& rule, QObject* parent) : QValidator(parent), rule_(rule) {}
  State validate(QString& input, int& pos) const override;

 private:
  TFieldRule rule_;
};

// A field inside a one-pixel frame of the frame colour, the field filling it less one pixel on each
// side; the frame is placed at rect.
QLineEdit* FramedField(QWidget* parent, const QRect& rect, const TFieldRule& rule, const QColor& frame);

// One row of a form: the label from x at the row's top y, then the framed field from fieldX to
// fieldX + fieldWidth.
struct TFieldRow {
  int x, y, fieldX, fieldWidth;
};
QLineEdit* LabelledField(QWidget* parent, std::string_view label, const TFieldRow& row, const TFieldRule& rule,
                         const QColor& frame);

// The popup menu's own drawing: a blue item under the pointer, captions 12 pixels in, grey while
// disabled; the item `taller` is measured 25 pixels higher than the others.
class TMenuStyle : public QProxyStyle {
 public:
  explicit TMenuStyle(QString taller) : taller_(std::move(taller)) {}
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;

 private:
  QString taller_;
};

}  // namespace arv::orgui
