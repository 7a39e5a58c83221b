/*
 * Lays out a fixed-size dialog by hand and turns its fields into a seal file. The two choose
 * handlers fetch paths through files_, which is held by reference and must outlive the dialog. An
 * edit of a field or a finished choice runs UpdateCreateButton, the gate in front of OnCreateSeal,
 * which relies on it for filled fields. OnCreateSeal reports success and failure alike in a
 * message box and leaves the dialog open for the next seal.
 */
#include "arv/sealmaker/seal_tool_form.h"

#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QValidator>

#include <filesystem>
#include <string>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/qt/qt_gbk.h"
#include "arv/sealmaker/seal_writer.h"

namespace arv {

namespace {

// The Windows box styles this dialog uses.
constexpr unsigned kBoxError = 0x10;
constexpr unsigned kBoxInformation = 0x40;

QString Ui(const char* utf8) { return QString::fromUtf8(utf8); }

// Encodes the path with Qt's own file-name encoding, so that a name with Chinese letters reaches
// the same file through std::filesystem as through Qt.
std::filesystem::path LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The presenter is given GBK, so the caption is converted here while gbkText must arrive
// converted. Without a presenter nothing is shown.
void Box(const std::string& gbkText, unsigned flags) {
  if (TMessageBoxPresenter* presenter = CurrentMessageBoxPresenter())
    presenter->Show(gbkText, Utf8ToGbk("提示").value_or(""), flags);
}

// Positions are given in dialog units, as a Windows dialog template gives them. The template was
// laid out for 宋体, whose letters are half a CJK character wide and whose height is its size; the
// units are taken the same way from the CJK font at hand, whose Latin letters may be wider.
class TDialogUnits {
 public:
  explicit TDialogUnits(const QFont& font) {
    // Half the width of one CJK character, rounded up: an advance of 12 pixels gives 6, one of 13
    // gives 7.
    baseX_ = (QFontMetrics(font).horizontalAdvance(QString::fromUtf8("印")) + 1) / 2;
    // The dialog's font is set in points, for which QFont::pixelSize returns -1; QFontInfo gives
    // the height of the font really found.
    baseY_ = QFontInfo(font).pixelSize();
  }
  // A horizontal unit is a quarter of baseX_, a vertical one an eighth of baseY_; adding 2 and 4
  // rounds to the nearest pixel. With baseX_ 6 and baseY_ 12, X(66) is 398 / 4 = 99 and Y(173) is
  // 2080 / 8 = 260.
  int X(int units) const { return (units * baseX_ + 2) / 4; }
  int Y(int units) const { return (units * baseY_ + 4) / 8; }
  QRect Rect(int left, int top, int width, int height) const {
    return QRect(X(left), Y(top), X(width), Y(height));
  }

 private:
  int baseX_;
  int baseY_;
};

QIcon SealIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0xC0, 0x10, 0x10), 3));
  // The 3-pixel pen straddles the outline, so the ring reaches from 1 to 31 and keeps one pixel
  // free at each edge of the pixmap.
  painter.drawEllipse(QRectF(2.5, 2.5, 27, 27));
  QFont font = painter.font();
  font.setPixelSize(16);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, Ui("印"));
  return QIcon(pixmap);
}

}  // namespace

CSealToolDlg::CSealToolDlg(TFileDialogs& files, QWidget* parent) : QDialog(parent), files_(files) {
  setWindowTitle(Ui("Zemk Office文档控件印章文件产生工具"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(SealIcon());
  QFont font;
  font.setFamilies({Ui("宋体"), "SimSun", "Noto Serif CJK SC", "Noto Sans CJK SC"});
  font.setPointSize(9);
  setFont(font);
  // Measured from the same font the dialog was just given, so positions and sizes grow with the
  // text.
  const TDialogUnits du(font);

  auto button = [&](const char* text, QRect where) {
    auto* b = new QPushButton(Ui(text), this);
    b->setAutoDefault(false);  // Enter in a field must not press a button and end the dialog
    b->setGeometry(where);
    return b;
  };
  auto edit = [&](QRect where, int maxLength) {
    auto* e = new QLineEdit(this);
    e->setGeometry(where);
    e->setMaxLength(maxLength);
    return e;
  };
  auto label = [&](const char* text, QRect where) {
    auto* l = new QLabel(Ui(text), this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setGeometry(where);
    return l;
  };

  ButtonClose = button("关闭(&E)", du.Rect(196, 148, 66, 18));
  ButtonCreate = button("创建印章文件(&C)", du.Rect(57, 147, 66, 18));
  ButtonSource = button("选择原始印章文件:", du.Rect(12, 21, 81, 14));
  LabelSource = new QLabel(this);
  LabelSource->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  LabelSource->setGeometry(du.Rect(93, 21, 215, 17));
  ButtonTarget = button("选择目标印章文件:", du.Rect(12, 50, 81, 14));
  EditTarget = edit(du.Rect(93, 50, 215, 17), 32767);
  LabelSealName = label("印章名称：", du.Rect(50, 76, 40, 15));
  EditSealName = edit(du.Rect(93, 74, 215, 17), 100);
  LabelUserName = label("使用人：", du.Rect(58, 99, 32, 14));
  LabelPassword = label("印章口令(至少6位)：", du.Rect(11, 123, 79, 12));
  EditUserName = edit(du.Rect(93, 97, 215, 17), 50);
  EditPassword = edit(du.Rect(93, 123, 215, 17), 32);
  EditPassword->setEchoMode(QLineEdit::Password);
  for (QLineEdit* e : {EditSealName, EditUserName, EditPassword}) MakeGbkEdit(e);  // stored as GBK bytes
  LabelSealName->setBuddy(EditSealName);
  LabelUserName->setBuddy(EditUserName);
  LabelPassword->setBuddy(EditPassword);

  setTabOrder(ButtonClose, ButtonCreate);
  setTabOrder(ButtonCreate, ButtonSource);
  setTabOrder(ButtonSource, ButtonTarget);
  setTabOrder(ButtonTarget, EditTarget);
  setTabOrder(EditTarget, EditSealName);
  setTabOrder(EditSealName, EditUserName);
  setTabOrder(EditUserName, EditPassword);
  ButtonClose->setFocus();

  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonCreate, &QPushButton::clicked, this, &CSealToolDlg::OnCreateSeal);
  connect(ButtonSource, &QPushButton::clicked, this, &CSealToolDlg::OnChooseSource);
  connect(ButtonTarget, &QPushButton::clicked, this, &CSealToolDlg::OnChooseTarget);
  for (QLineEdit* e : {EditTarget, EditSealName, EditUserName, EditPassword})
    connect(e, &QLineEdit::textChanged, this, &CSealToolDlg::UpdateCreateButton);
  // No textChanged has fired yet, so the state that fits the empty fields is set by hand.
  ButtonCreate->setEnabled(false);

  setFixedSize(du.X(320), du.Y(173));
  // alignedRect centres the dialog's size in the area the desktop leaves free, so the size must be
  // fixed first. Without a screen the placing is left to Qt.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

void CSealToolDlg::OnChooseSource() {
  TFileDialogRequest request;
  request.kind = TFileDialogRequest::TKind::Open;
  request.filterName = Ui("支持的图片类型(*.bmp,*.gif,*.jpg,*.jpeg)");
  request.patterns = {"*.bmp", "*.gif", "*.jpg", "*.jpeg", "*.BMP", "*.GIF", "*.JPG", "*.JPEG"};
  const std::optional<QString> chosen = files_.Ask(request, this);
  if (!chosen) return;
  picturePath_ = *chosen;
  pictureName_ = QFileInfo(*chosen).fileName();
  LabelSource->setText(picturePath_);
  // A QLabel sends no textChanged, so the button has to be updated from here.
  UpdateCreateButton();
}

void CSealToolDlg::OnChooseTarget() {
  TFileDialogRequest request;
  request.kind = TFileDialogRequest::TKind::Save;
  request.filterName = Ui("Zemk加密的印章文件类型(*.esp)");
  request.patterns = {"*.esp"};
  request.defaultSuffix = "esp";
  // The suggested name keeps the picture's extension: "seal.bmp" becomes "seal.bmp.esp".
  request.initialName = pictureName_ + ".esp";
  const std::optional<QString> chosen = files_.Ask(request, this);
  if (!chosen) return;
  EditTarget->setText(*chosen);
  UpdateCreateButton();
}

void CSealToolDlg::UpdateCreateButton() {
  // The source label stands for picturePath_, as OnChooseSource sets both together. A password of
  // 5 characters keeps the button off, one of 6 turns it on.
  ButtonCreate->setEnabled(!LabelSource->text().isEmpty() && !EditTarget->text().isEmpty() &&
                           !EditSealName->text().isEmpty() && !EditUserName->text().isEmpty() &&
                           EditPassword->text().size() > 5);
}

void CSealToolDlg::OnCreateSeal() {
  // The target is the field as it stands, whether chosen in the save dialog or typed.
  const std::filesystem::path picture = LocalPath(picturePath_);
  const std::filesystem::path target = LocalPath(EditTarget->text());
  const TSealFields fields{ToGbk(EditSealName->text()).value_or(""), ToGbk(EditUserName->text()).value_or(""),
                           ToGbk(EditPassword->text()).value_or("")};
  const TSealReport report = ReportFor(WriteSealFile(picture, fields, target), picture, target);
  Box(report.text, report.failed ? kBoxError : kBoxInformation);
}

// Keys other than the two Enter keys go on to QDialog, where Escape closes the dialog.
void CSealToolDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter presses the button that has the focus; in a field it does nothing, so no entry is lost.
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) focused->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace arv
