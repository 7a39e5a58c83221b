/*
 * Builds the fixed-size frame the setup pages share and leads the ways of closing it to one
 * decision. The constructor lays out an optional white header band, a body column and a button
 * row; AddText, AddTitle and AddButton then append to the last two in call order. A rejection such
 * as Escape is turned into close(), so closeEvent() asks MayClose() about it just as it does for
 * the title bar's close button.
 */
#include "arv/installer/setup_dialog.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace arv {

// The size is passed along because a string_view need not end in a zero byte.
QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

TSetupDialog::TSetupDialog(std::string_view caption, std::string_view header, std::string_view subheader,
                           std::string_view heading)
    : QDialog(nullptr) {
  setWindowTitle(Ui(caption));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // An empty header drops the whole band with its line, so a subheader or heading given without a
  // header is not shown.
  if (!header.empty()) {
    auto* band = new QFrame(this);
    band->setAutoFillBackground(true);
    QPalette white = band->palette();
    white.setColor(QPalette::Window, Qt::white);
    band->setPalette(white);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(16, 10, 16, 10);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(Ui(header), band);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName("lbl_Header");
    auto* sub = new QLabel(Ui(subheader), band);
    sub->setObjectName("lbl_Subheader");
    sub->setWordWrap(true);
    sub->setContentsMargins(16, 0, 0, 0);
    texts->addWidget(title);
    texts->addWidget(sub);
    bandLayout->addLayout(texts, 1);
    if (!heading.empty()) {
      auto* right = new QLabel(Ui(heading), band);
      right->setAlignment(Qt::AlignRight | Qt::AlignTop);
      bandLayout->addWidget(right);
    }
    layout->addWidget(band);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
  }
  body_ = new QVBoxLayout;
  body_->setContentsMargins(24, 14, 24, 10);
  body_->setSpacing(8);
  layout->addLayout(body_, 1);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);
  buttons_ = new QHBoxLayout;
  buttons_->setContentsMargins(12, 10, 12, 12);
  // The stretch goes in before any button, which pushes the row to the right edge; buttons then
  // stand from left to right in the order they were added.
  buttons_->addStretch();
  layout->addLayout(buttons_);
  setFixedSize(520, 390);
}

QPushButton* TSetupDialog::AddButton(std::string_view text) {
  auto* button = new QPushButton(Ui(text), this);
  button->setMinimumWidth(88);
  button->setAutoDefault(true);  // Enter presses the focused button, else the page's default
  buttons_->addWidget(button);
  return button;
}

QLabel* TSetupDialog::AddText(std::string_view text) {
  auto* label = new QLabel(Ui(text), this);
  label->setWordWrap(true);
  body_->addWidget(label);
  return label;
}

QLabel* TSetupDialog::AddTitle(std::string_view text) {
  QLabel* label = AddText(text);
  QFont big = label->font();
  big.setBold(true);
  // Scales whatever the platform's font is, so 10 pt becomes 14 pt.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  label->setFont(big);
  return label;
}

void TSetupDialog::showEvent(QShowEvent* event) {
  // Subtracting the dialog's own centre turns the screen's centre point into the top left corner
  // that move() expects.
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

// QDialog's own reject() would hide the dialog without asking MayClose().
void TSetupDialog::reject() { close(); }

void TSetupDialog::closeEvent(QCloseEvent* event) {
  if (MayClose()) {
    event->accept();
    // Ends a running exec() with Rejected; accepting the event alone would not set that result
    // here.
    done(Rejected);
    return;
  }
  event->ignore();
}

}  // namespace arv
