// The controller's own texts, written once in UTF-8. Boxes and system.ini take them as GBK
// (GbkText); windows show them through QString::fromUtf8.
#pragma once

#include <string_view>

#include "arv/product/controller_program.h"

namespace arv::ctrltexts {

inline constexpr std::string_view AppTitle = ControllerTitle;
inline constexpr std::string_view MainCaption = "OAServerCtrlForm";
inline constexpr std::string_view AlreadyRunning = "您已经运行了DE Zazevu服务控制器!";
inline constexpr std::string_view NoServiceManager = "没有安装'DE Zazevu'服务！";
inline constexpr std::string_view CannotOpenService = "无法打开'DE Zazevu'服务！";

// The tray menu.
inline constexpr std::string_view MenuStart = "DE Zazevu －启动(&S)";
// In Qt menu text the letter after "&" is the item's access key, and the "&" itself is not drawn.
inline constexpr std::string_view MenuStop = "DE Zazevu －停止(&O)";
inline constexpr std::string_view MenuBackup = "数据备份(&S)";
inline constexpr std::string_view MenuRestore = "数据恢复(&B)";
inline constexpr std::string_view MenuWeb = "进入系统(&H)";
inline constexpr std::string_view MenuAutoStart = "自动启动(&A)";
inline constexpr std::string_view MenuExit = "退出(&X)";

// Tray hints.
inline constexpr std::string_view HintRunning = "正在运行－DE Zazevu服务";
inline constexpr std::string_view HintStopped = "已停止－DE Zazevu服务";
inline constexpr std::string_view HintStarting = "正在启动－DE Zazevu服务";
inline constexpr std::string_view HintStopping = "正在停止－DE Zazevu服务";
inline constexpr std::string_view HintBackingUp = "正在备份数据...";
inline constexpr std::string_view HintBackupFailed = "数据备份失败";

// The backup dialog.
inline constexpr std::string_view BackupCaption = "数据备份";
inline constexpr std::string_view BackupFolderGroup = "备份目录";
inline constexpr std::string_view ScheduleGroup = "定时方式";
inline constexpr std::string_view ScheduleOn = "启用定时备份";
inline constexpr std::string_view ScheduleTime = "执行时间";
inline constexpr std::string_view Daily = "每天执行";
inline constexpr std::string_view Weekly = "每周执行";
inline constexpr std::string_view Monthly = "每月执行";
inline constexpr std::string_view DayOfMonth = "号";
// Starts at Monday with index 0, while WorkWeek counts Monday as 1: day n is entry n - 1, so 7
// (Sunday) is entry 6.
inline constexpr std::string_view Weekdays[7] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
inline constexpr std::string_view NowGroup = "立即执行";
inline constexpr std::string_view BackupFilesToo = "同时备份上传的文件";
inline constexpr std::string_view Ok = "确定";
inline constexpr std::string_view Cancel = "取消";
inline constexpr std::string_view InvalidFolder = "所选目录不合法!";
// A weekly schedule needs this choice: with WorkWeek at 0, DueBackupSlot never finds a slot.
inline constexpr std::string_view PickScheduleDay = "请选择每周执行时间!";
inline constexpr std::string_view BackingUp = "正在备份数据...";
inline constexpr std::string_view BackupCancelled = "数据备份被中止。";
inline constexpr std::string_view BackupFailed = "数据备份失败！";
inline constexpr std::string_view BackupDone = "数据备份成功！";
inline constexpr std::string_view KeepAsDefault = "是否把当前目录保存为默认的备份路径？";
// %1: why, %2: when.
inline constexpr std::string_view AutoBackupFailedReport = "数据自动备份失败。\r\n\r\n原因: %1    \r\n时间: %2 ";
// FaultReason returns one of these reasons, and TCtrlLogic keeps it as a string_view until the
// report is built. They must therefore stay constants with static lifetime, not become temporary
// strings.
inline constexpr std::string_view ReasonNoSpace = "硬盘没有足够的剩余空间";
// Also the fallback of FaultReason for a failure that carries no fault of its own.
inline constexpr std::string_view ReasonCopyFailed = "复制数据时出错";
inline constexpr std::string_view ReasonServiceNotStopped = "无法停止DE Zazevu服务";
// Applies when the service did stop but its database outlived the wait, or was found running again
// just before the commit.
inline constexpr std::string_view ReasonDatabaseRunning = "数据库仍在运行";
// The automatic backup gets here by clearing a folder that EnsureBackupDir refused; the job then
// rejects the empty path.
inline constexpr std::string_view ReasonBadFolder = "备份目录不合法";
// Shared by two faults, NoData and NothingChosen.
inline constexpr std::string_view ReasonNoData = "没有找到要备份的数据";

// The copy dialog.
inline constexpr std::string_view ReadingSizes = "正在读取文件大小...";
inline constexpr std::string_view NothingChosen = "没有选中任何文件！";
// %1: the bytes needed.
inline constexpr std::string_view NotEnoughSpace = "没有足够的硬盘空间！\r\n当前操作需要至少 %1 字节的剩余空间。";
inline constexpr std::string_view AbortQuestion = "是否要中止当前操作？";
// BeginBackup and BeginRestore return nullopt when the slot is taken. They do so at the program's
// end as well, when dialogs show no more boxes.
inline constexpr std::string_view JobBusy = "正在备份或恢复数据，请稍后再试！";

// The restore dialog.
inline constexpr std::string_view RestoreCaption = "数据恢复";
inline constexpr std::string_view RestoreFolderGroup = "恢复目录";
inline constexpr std::string_view DefaultFolder = "默认目录";
inline constexpr std::string_view ChosenFolder = "手工指定";
inline constexpr std::string_view RestoreFilesToo = "同时恢复的备份的文件";
inline constexpr std::string_view Restore = "恢复";
// The warning is literal: RestorePairs names the live folders themselves as the targets.
inline constexpr std::string_view RestoreQuestion = "是否要恢复数据？\r\n如果选择是，现有数据将不再保留。";
inline constexpr std::string_view NoBackupFound = "没有找到数据备份文件！";
// The case CheckBackupDir reports as 1, a database copy without the uploaded files; 0 means
// neither was found.
inline constexpr std::string_view NoFileBackup = "没有找到文件的备份！";
inline constexpr std::string_view Restoring = "正在恢复数据...";
inline constexpr std::string_view RestoreDone = "数据恢复成功！";
inline constexpr std::string_view RestoreFailed = "数据恢复失败！";
// Names both conditions that BeginRestore's check tests, before the copy and again before the
// commit. Unlike a backup, a restore does not stop the service itself, so the user has to do it
// first.
inline constexpr std::string_view RestoreWhileRunning = "DE Zazevu服务或数据库正在运行，不能恢复数据！";

}  // namespace arv::ctrltexts
