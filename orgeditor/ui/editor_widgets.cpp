/*
 * Supplies the look shared by the editor's windows: painted button and folder pictures, colour
 * fills, framed input fields and a flat menu style. Pictures are drawn in code into pixmaps, which
 * TImageButton and NodeIcon then reuse. LabelledField builds on FramedField, which attaches a
 * TFieldValidator so that the text is fitted to its rule as it is edited. TMenuStyle takes over
 * menu items only and hands the other elements to QProxyStyle.
 */
#include "editor_widgets.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionMenuItem>


namespace arv::orgui {
namespace {

constexpr int kPictureWidth = 34;
constexpr int kPictureHeight = 26;

// The glyph of a picture, drawn into the square of side s at (x, y).
void DrawGlyph(QPainter& p, TPicture picture, QRectF r) {
  const QPointF c = r.center();
  // Half the side, the unit for the strokes below: a square of 12 gives 6, so the plus reaches 6
  // px each way from the centre, and the round caps add half the pen's width.
  const qreal h = r.width() / 2.0;
  QPen pen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (picture) {
    case TPicture::Add:
      p.setPen(pen);
      p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
      p.drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
      break;
    case TPicture::Change: {
      // A pencil leaning to the right.
      QPainterPath pencil;
      // The outline starts at the tip, bottom left. With h = 6 the points relative to the centre
      // are (-6, 6), (-3.5, 0), (3, -6), (6, -3) and (0, 3.5).
      pencil.moveTo(c.x() - h, c.y() + h);
      pencil.lineTo(c.x() - h + 2.5, c.y() + h - 6);
      pencil.lineTo(c.x() + h - 3, c.y() - h);
      pencil.lineTo(c.x() + h, c.y() - h + 3);
      pencil.lineTo(c.x() - h + 6, c.y() + h - 2.5);
      pencil.closeSubpath();
      p.setPen(QPen(Qt::white, 1.2));
      p.setBrush(QColor(255, 236, 150));
      p.drawPath(pencil);
      break;
    }
    case TPicture::Delete:
      pen.setColor(QColor(255, 120, 110));
      p.setPen(pen);
      p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
      break;
    case TPicture::Ok:
      p.setPen(pen);
      p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() - h / 3, c.y() + h * 0.7));
      p.drawLine(QPointF(c.x() - h / 3, c.y() + h * 0.7), QPointF(c.x() + h, c.y() - h * 0.7));
      break;
    case TPicture::Cancel:
      p.setPen(pen);
      p.drawLine(QPointF(c.x() - h * 0.8, c.y() - h * 0.8), QPointF(c.x() + h * 0.8, c.y() + h * 0.8));
      p.drawLine(QPointF(c.x() + h * 0.8, c.y() - h * 0.8), QPointF(c.x() - h * 0.8, c.y() + h * 0.8));
      break;
  }
}

QPixmap MakePicture(TPicture picture, bool pressed) {
  QPixmap pixmap(kPictureWidth, kPictureHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal shift = pressed ? 1.0 : 0.0;
  // The half pixel puts the 1 px outline exactly on a pixel row. The body is 2 px smaller than the
  // pixmap to leave room for the pressed shift: its outline covers x 0 to 33 normally and 1 to 34
  // when pressed, so nothing is cut off.
  const QRectF body(0.5 + shift, 0.5 + shift, kPictureWidth - 2.0, kPictureHeight - 2.0);
  QLinearGradient shade(body.topLeft(), body.bottomLeft());
  shade.setColorAt(0, pressed ? QColor(60, 92, 175) : QColor(120, 152, 228));
  shade.setColorAt(1, pressed ? QColor(25, 50, 120) : DarkBlue);
  p.setPen(QPen(pressed ? QColor(20, 40, 100) : QColor(200, 215, 245), 1.0));
  p.setBrush(shade);
  p.drawRoundedRect(body, 4, 4);
  const qreal side = 12;
  // Centred on the body, not on the pixmap, so the glyph moves with the body when pressed.
  DrawGlyph(p, picture, QRectF(body.center().x() - side / 2, body.center().y() - side / 2, side, side));
  return pixmap;
}

QPixmap FolderPicture(bool open) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(150, 110, 20), 1.0));
  p.setBrush(QColor(240, 200, 90));
  p.drawRect(QRectF(1.5, 4.5, 12, 9));
  p.drawRect(QRectF(1.5, 2.5, 5, 2));
  // The flap goes on last and hides the lower part of the folder's body; its top edge lies 2 px
  // further right than its bottom edge, which makes it look tilted open.
  if (open) {
    QPainterPath flap;
    flap.moveTo(3.5, 7.5);
    flap.lineTo(15.5, 7.5);
    flap.lineTo(13.5, 13.5);
    flap.lineTo(1.5, 13.5);
    flap.closeSubpath();
    p.setBrush(QColor(255, 228, 140));
    p.drawPath(flap);
  }
  return pixmap;
}

}  // namespace

// The size is passed along because a string_view need not end in a null character.
QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QFont EditorFont() {
  QFont font;
  // Qt tries the families in this order, so a system without the first still finds a later one.
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Serif CJK SC")});
  font.setPointSize(9);
  return font;
}

void Fill(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  // Without this a child widget doesn't paint its Window colour and the parent shows through.
  widget->setAutoFillBackground(true);
}

TImageButton::TImageButton(TPicture picture, QWidget* parent)
    : QAbstractButton(parent), normal_(MakePicture(picture, false)), pressed_(MakePicture(picture, true)) {
  // A click leaves the keyboard focus in the field being typed in, and Tab passes the button by.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  // Callers place the button with move alone and no layout sizes it, so it takes the picture's
  // size itself.
  resize(sizeHint());
}

QSize TImageButton::sizeHint() const { return normal_.size(); }

void TImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, isDown() ? pressed_ : normal_);
}

QIcon NodeIcon() {
  QIcon icon;
  icon.addPixmap(FolderPicture(false), QIcon::Normal);
  // Item views ask for the Selected mode when drawing a selected item, which gives the selected
  // node the open folder.
  icon.addPixmap(FolderPicture(true), QIcon::Selected);
  return icon;
}

QValidator::State TFieldValidator::validate(QString& input, int& pos) const {
  const std::u32string text = input.toStdU32String();
  // FitField counts whole code points while QLineEdit counts UTF-16 units. After one character
  // outside the basic plane, pos 2 becomes cursor 1, and the way back below reverses this.
  const std::size_t cursor = input.left(pos).toStdU32String().size();
  const TFittedField fitted = FitField(text, cursor, rule_);
  if (fitted.text != text) {
    input = QString::fromStdU32String(fitted.text);
    pos = static_cast<int>(QString::fromStdU32String(fitted.text.substr(0, fitted.cursor)).size());
  }
  // The text is corrected in place, never refused. QLineEdit emits returnPressed only for
  // acceptable input, so Return works whatever has been typed.
  return Acceptable;
}

QLineEdit* FramedField(QWidget* parent, const QRect& rect, const TFieldRule& rule, const QColor& frame) {
  auto* box = new QFrame(parent);
  box->setGeometry(rect);
  Fill(box, frame);
  auto* edit = new QLineEdit(box);
  edit->setFrame(false);
  // The edit leaves 1 px of the box uncovered on each side, and that strip is the coloured frame:
  // a 172 by 22 box holds a 170 by 20 edit.
  edit->setGeometry(1, 1, rect.width() - 2, rect.height() - 2);
  // setValidator doesn't take ownership, so the edit is made the parent and deletes the validator
  // with itself.
  edit->setValidator(new TFieldValidator(rule, edit));
  return edit;
}

QLineEdit* LabelledField(QWidget* parent, std::string_view label, const TFieldRow& row, const TFieldRule& rule,
                         const QColor& frame) {
  constexpr int kHeight = 22;
  auto* caption = new QLabel(Ui(label), parent);
  // The caption ends 4 px short of the field: x 14 and fieldX 78 give a width of 60.
  caption->setGeometry(row.x, row.y, row.fieldX - row.x - 4, kHeight);
  return FramedField(parent, QRect(row.fieldX, row.y, row.fieldWidth, kHeight), rule, frame);
}

void TMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  // The cast gives null for an option of another type, so item may be used only after this check.
  if (element != CE_MenuItem || !item) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  // A disabled item under the pointer keeps the plain background.
  const bool highlighted = (item->state & State_Selected) && (item->state & State_Enabled);
  const QColor back = highlighted ? FrameBlue : LightBlue;
  painter->save();
  painter->setPen(back);
  painter->setBrush(back);
  // The outline of drawRect adds a pixel to width and height, so the rectangle is shrunk by one to
  // stay inside the item.
  painter->drawRect(item->rect.adjusted(0, 0, -1, -1));
  if (item->menuItemType == QStyleOptionMenuItem::Separator) {
    const int y = item->rect.center().y();
    painter->setPen(Qt::black);
    painter->drawLine(item->rect.left(), y, item->rect.right(), y);
  } else {
    painter->setPen((item->state & State_Enabled) ? Qt::black : Qt::gray);
    painter->setFont(item->font);
    // Only the text is drawn, 12 px in from the left, with no icon, check mark or submenu arrow.
    // No mnemonic flag is set, so an & would appear as written.
    painter->drawText(item->rect.adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      item->text);
  }
  painter->restore();
}

QSize TMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  // The item is recognised by its exact text, so taller_ has to match the label character for
  // character. Its text is centred vertically, which splits the extra 25 px above and below.
  if (type == CT_MenuItem && item && item->text == taller_) result.rheight() += 25;
  return result;
}

}  // namespace arv::orgui
