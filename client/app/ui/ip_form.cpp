/*
 * Shows the settings dialog on three tabs: server address and start-up options, quick menu links,
 * and sound. The constructor builds the widgets and ends with FormCreate, which fills them from
 * the stored settings. Link edits go to rows_, and FillRows redraws the table from it. OK checks
 * the fields, saves everything through SaveIpValues and only then replaces the login window's
 * links and menu. After exec has returned, the owner can ask ServerChanged whether the accepted
 * address or port differs from the stored one.
 */
#include "arv/client/app/ip_form.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QVBoxLayout>

#include <cstdio>

#include "arv/client/app/client_texts.h"
#include "arv/client/app/input_menu_name_form.h"
#include "arv/client/app/login_form.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/qt/qt_gbk.h"
#include "arv/platform/qt/window_look.h"

namespace arv {

namespace {

QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

TFormIp::TFormIp(TFormLogin& login, bool firstRun, QWidget* parent) : QDialog(parent), login_(login) {
  setWindowTitle(Ui(firstRun ? texts::FirstRunCaption : texts::SettingsCaption));
  setModal(true);

  Pages = new QTabWidget(this);
  auto* basic = new QWidget;
  auto* basicLayout = new QVBoxLayout(basic);
  auto* ipRow = new QHBoxLayout;
  ipRow->addWidget(new QLabel(Ui("服务器地址:")));
  Edit_ip = new QLineEdit;
  MakeGbkEdit(Edit_ip);
  ipRow->addWidget(Edit_ip);
  basicLayout->addLayout(ipRow);
  CheckAutoStart = new QCheckBox(Ui("随系统启动时自动启动"));
  CheckMenuSendFile = new QCheckBox(Ui("在系统菜单中添加“OA发送文件(&S)”"));
  basicLayout->addWidget(CheckAutoStart);
  basicLayout->addWidget(CheckMenuSendFile);
  basicLayout->addStretch();
  Pages->addTab(basic, Ui("基本设置"));

  auto* links = new QWidget;
  auto* linksLayout = new QVBoxLayout(links);
  ListViewFastLink = new QTableWidget(0, 2);
  ListViewFastLink->setHorizontalHeaderLabels({Ui("名称"), Ui("文件")});
  ListViewFastLink->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListViewFastLink->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListViewFastLink->setSelectionMode(QAbstractItemView::SingleSelection);
  ListViewFastLink->setShowGrid(true);
  ListViewFastLink->verticalHeader()->hide();
  ListViewFastLink->horizontalHeader()->setStretchLastSection(true);
  linksLayout->addWidget(ListViewFastLink);
  auto* linkButtons = new QHBoxLayout;
  linkButtons->addStretch();
  Button_append = new QPushButton(Ui("追加"));
  Button_delete = new QPushButton(Ui("删除"));
  linkButtons->addWidget(Button_append);
  linkButtons->addWidget(Button_delete);
  linksLayout->addLayout(linkButtons);
  Pages->addTab(links, Ui("快捷菜单"));

  auto* sound = new QWidget;
  auto* soundLayout = new QVBoxLayout(sound);
  CheckBoxPlaySound = new QCheckBox(Ui("收到新消息时使用声音提示"));
  CheckBoxPlayLoop = new QCheckBox(Ui("循环播放提示音"));
  soundLayout->addWidget(CheckBoxPlaySound);
  soundLayout->addWidget(CheckBoxPlayLoop);
  auto* soundRow = new QHBoxLayout;
  LabelSound = new QLabel(Ui("自定义提示音:"));
  EditSound = new QLineEdit;
  MakeGbkEdit(EditSound);
  SpeedButtonDir = new QToolButton;
  SpeedButtonDir->setText("...");
  soundRow->addWidget(LabelSound);
  soundRow->addWidget(EditSound);
  soundRow->addWidget(SpeedButtonDir);
  soundLayout->addLayout(soundRow);
  LabelSoundNote = new QLabel(Ui("(未选择自定义提示音时，客户端将使用默认声音提示)"));
  soundLayout->addWidget(LabelSoundNote);
  soundLayout->addStretch();
  Pages->addTab(sound, Ui("声音提醒"));

  auto* bottom = new QHBoxLayout;
  LabelPort = new QLabel(Ui("端口:"));
  Edit_Port = new QLineEdit;
  // Five characters are enough for the highest port, 65535. A value such as 99999 fits as well, so
  // this limits the length, not the range.
  Edit_Port->setMaxLength(5);
  Edit_Port->setFixedWidth(60);
  // Only digits get in, typed or pasted.
  Edit_Port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), Edit_Port));
  // The port starts hidden and is shown only through the shortcut below. OK passes its text on
  // even while it is hidden, so FormCreate has to fill it in either case.
  LabelPort->hide();
  Edit_Port->hide();
  Button_Ok = new QPushButton(Ui("确定"));
  Button_Cancel = new QPushButton(Ui("取消"));
  bottom->addWidget(LabelPort);
  bottom->addWidget(Edit_Port);
  bottom->addStretch();
  bottom->addWidget(Button_Ok);
  bottom->addWidget(Button_Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pages);
  layout->addLayout(bottom);
  resize(420, 300);

  // Ctrl+Alt+P, exactly these modifiers, wherever the focus is in the window.
  auto* portKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), this);
  connect(portKey, &QShortcut::activated, this, [this] { TogglePort(); });
  connect(CheckBoxPlaySound, &QCheckBox::toggled, this, [this] { CheckBoxPlaySoundClick(); });
  connect(SpeedButtonDir, &QToolButton::clicked, this, [this] { SpeedButtonDirClick(); });
  connect(Button_append, &QPushButton::clicked, this, [this] { Button_appendClick(); });
  connect(Button_delete, &QPushButton::clicked, this, [this] { Button_deleteClick(); });
  connect(Button_Ok, &QPushButton::clicked, this, [this] { Button_OkClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });
  Button_Ok->setDefault(true);

  FormCreate();
}

void TFormIp::FormCreate() {
  ShowFastLinks(login_.FastLinks());
  TClientSettings& settings = login_.Settings();
  const TClientConfig config = settings.ReadSettings();
  TLoginState& state = login_.State();
  // Opening the dialog also puts the stored sound settings into the live state, which drops a
  // sound file that was picked earlier but not saved.
  state.SoundFile = config.SoundFile;
  state.SoundOn = config.SoundOn;
  state.SoundLoop = config.SoundLoop;
  // The baseline for ServerChanged, which compares it with what the fields hold after the dialog
  // has closed.
  storedAddress_ = config.ServerAddress;
  storedPort_ = config.ServerPort;
  EditSound->setText(FromGbk(config.SoundFile));
  CheckBoxPlaySound->setChecked(config.SoundOn);
  CheckBoxPlayLoop->setChecked(config.SoundLoop);
  // Called by hand because toggled fires only on a change: a new check box is unchecked, so a
  // stored SoundOn of false sends no signal and the sound fields would stay enabled.
  CheckBoxPlaySoundClick();
  Edit_ip->setText(FromGbk(config.ServerAddress));
  Edit_Port->setText(QString::number(config.ServerPort));
  CheckAutoStart->setChecked(settings.ApplyAutostart());
  CheckMenuSendFile->setChecked(settings.ReadMenuSendFile());
  Pages->setCurrentIndex(0);
}

void TFormIp::ShowFastLinks(const TTarrFastLinks& links) {
  rows_.ShowFastLinks(links);
  FillRows();
}

void TFormIp::FillRows() {
  // The table is emptied and refilled in the order of rows_, so table row n is entry n.
  // Button_deleteClick relies on this when it passes a table row on as an index into rows_.
  ListViewFastLink->setRowCount(0);
  for (const TFastLink& link : rows_.Rows()) {
    const int row = ListViewFastLink->rowCount();
    ListViewFastLink->insertRow(row);
    const QString file = FromGbk(link.Path);
    auto* name = new QTableWidgetItem(FileTypeIcon(file), FromGbk(link.Name));
    ListViewFastLink->setItem(row, 0, name);
    ListViewFastLink->setItem(row, 1, new QTableWidgetItem(file));
  }
}

bool TFormIp::AddFastLink(std::string_view name, std::string_view file) {
  if (!rows_.AddFastLink(name, file)) return false;
  FillRows();
  return true;
}

bool TFormIp::DeleteFastLinkRow(int index) {
  // The sign is tested before the cast, because -1 would turn into the largest std::size_t value.
  if (index < 0 || !rows_.DeleteFastLinkRow(static_cast<std::size_t>(index))) return false;
  FillRows();
  return true;
}

bool TFormIp::ServerChanged() const {
  // result() tells accepted from cancelled only once exec has returned. The arv:: prefix is needed
  // because this member hides the free function of the same name.
  return arv::ServerChanged(result() == QDialog::Accepted, ToGbk(Edit_ip->text()).value_or(""),
                            ToGbk(Edit_Port->text()).value_or(""), storedAddress_, storedPort_);
}

void TFormIp::TogglePort() {
  const bool show = !Edit_Port->isVisible();
  LabelPort->setVisible(show);
  Edit_Port->setVisible(show);
}

void TFormIp::CheckBoxPlaySoundClick() {
  const bool on = CheckBoxPlaySound->isChecked();
  // The casts give the braced list one element type; with mixed widget classes the loop could not
  // deduce one.
  for (QWidget* widget : {static_cast<QWidget*>(LabelSoundNote), static_cast<QWidget*>(LabelSound),
                          static_cast<QWidget*>(EditSound), static_cast<QWidget*>(SpeedButtonDir),
                          static_cast<QWidget*>(CheckBoxPlayLoop)}) {
    widget->setEnabled(on);
  }
}

void TFormIp::SpeedButtonDirClick() {
  const QString file = QFileDialog::getOpenFileName(this, QString(), EditSound->text(), Ui("声音文件(*.wav)"));
  if (file.isEmpty()) return;
  const auto gbk = ToGbk(file);
  if (!gbk) return;  // a path GBK cannot hold cannot be stored
  EditSound->setText(file);
  // The running client plays it at once, until the settings are read again.
  login_.State().SoundFile = *gbk;
}

void TFormIp::Button_appendClick() {
  TFormInputMenuName entry(rows_, this);
  // The dialog's result is not needed: the table is redrawn from rows_ whether the entry was
  // accepted or cancelled.
  entry.exec();
  FillRows();
}

void TFormIp::Button_deleteClick() {
  // The table allows one selected row at a time, so the first element is the whole selection.
  const auto selected = ListViewFastLink->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  DeleteFastLinkRow(selected.front().row());
}

void TFormIp::Button_OkClick() {
  TIpFields fields{ToGbk(Edit_ip->text()).value_or(""), ToGbk(Edit_Port->text()).value_or(""),
                   ToGbk(EditSound->text()).value_or("")};
  // The port's visibility and the sound field's enabled state go along with the texts, so the
  // check can tell which of these fields the user is able to edit at the moment.
  const TIpCheck check = CheckIpFields(fields, Edit_Port->isVisible(), EditSound->isEnabled());
  Edit_ip->setText(FromGbk(fields.Address));
  Edit_Port->setText(FromGbk(fields.Port));
  EditSound->setText(FromGbk(fields.SoundFile));
  if (!check.Ok) {
    // The tab is switched first, so that the field which then gets the focus is on the page in
    // view.
    Pages->setCurrentIndex(static_cast<int>(check.Page));
    ClientBox(check.Message, MB_OK | MB_ICONWARNING);
    if (check.Focus == TIpField::Address) Edit_ip->setFocus();
    if (check.Focus == TIpField::Port) Edit_Port->setFocus();
    if (check.Focus == TIpField::SoundFile) EditSound->setFocus();
    return;
  }
  TIpValues values;
  values.Fields = fields;
  values.PlaySound = CheckBoxPlaySound->isChecked();
  values.PlayLoop = CheckBoxPlayLoop->isChecked();
  values.AutoStart = CheckAutoStart->isChecked();
  values.MenuSendFile = CheckMenuSendFile->isChecked();
  GetFastLinks(values.Links);
  std::string error;
  // Saving comes before the live links and menu are touched: on failure the dialog stays open with
  // the input in place, and the login window keeps the links it had.
  if (!SaveIpValues(login_.Settings(), values, &error)) {
    std::fprintf(stderr, "Tallyhive: the settings: %s\n", error.c_str());
    ClientBox(texts::SettingsNotSaved, MB_OK | MB_ICONWARNING);
    return;
  }
  TLoginState& state = login_.State();
  state.SoundFile = fields.SoundFile;
  state.SoundOn = values.PlaySound;
  state.SoundLoop = values.PlayLoop;
  // The links must be replaced before the menu is rebuilt, since BuildFastLinkMenu reads them from
  // the login window.
  login_.FastLinks() = values.Links;
  login_.BuildFastLinkMenu();
  accept();
}

}  // namespace arv
