// The installer's own texts, written once in UTF-8. Boxes and the product key take them as GBK
// (GbkText); windows show them through QString::fromUtf8.
#pragma once

#include <string_view>

namespace arv::insttexts {

// Box captions and the exit question of every page.
inline constexpr std::string_view ErrorCaption = "错误";
inline constexpr std::string_view PromptCaption = "提示";
inline constexpr std::string_view ConfigCaption = "配置";
inline constexpr std::string_view ExitCaption = "退出安装";
// Boxes take these texts as GBK, so a new wording has to keep to characters that GBK can hold. The
// breaks are \r\n, and adjacent literals join with nothing between them.
inline constexpr std::string_view ExitQuestion =
    "安装没有完成。如果现在退出安装程序，则不会安装或卸载您请求添加/删除的组件。\r\n\r\n"
    "可以稍后再运行安装程序来完成此操作。\r\n\r\n真要退出安装程序吗？";

// The server configuration page.
inline constexpr std::string_view ConfigPageCaption = "系统配置";
inline constexpr std::string_view HostLabel = "主机名（IP）";
inline constexpr std::string_view PortLabel = "端  口  号";
// Kept as text because the memo compares text: MemoText leaves out the port only when the field
// reads exactly "80". A field reading "080" gives ":080" after the host.
inline constexpr std::string_view DesignPort = "80";
inline constexpr std::string_view Ok = "确定";
inline constexpr std::string_view Exit = "退出";
// Two texts: the host and the port part.
inline constexpr std::string_view MemoFormat =
    "系统配置说明：\r\n\r\n    本接口用以配置APACHE服务，本系统的启动需要APACHE服务的支持，您可以根据自己的需要来配置"
    "APACHE服务使用的端口（建议使用默认端口：80），当您机器的默认80端口被其他服务所占用时，您可以选择停止原服务或改用"
    "其他端口来支持本系统。\r\n\r\n本系统运行地址为：\r\nhttp://%s%s";
// TConfigPageView::status is a string_view and owns nothing. A literal lives as long as the
// program, so the view can hold it while the setup runs on another thread.
inline constexpr std::string_view Configuring = "正在配置服务，可能需要几分钟，请稍候...";
inline constexpr std::string_view HostEmpty = "主机名或IP地址不能为空！";
inline constexpr std::string_view HostInvalid = "无效的主机名或IP地址！";
inline constexpr std::string_view PortEmpty = "端口号不能为空！";
inline constexpr std::string_view PortTaken = "该端口号已被占用！请重新输入！";
// "端口以被" + the sites' names + "占用，是否停止该站点？"
inline constexpr std::string_view SitesHoldPortBefore = "端口以被";
// For sites a and b the box reads "端口以被[a][b]占用，是否停止该站点？". TBlockingSites::names is already GBK
// while both halves here are UTF-8, so the halves must be converted before joining, not the whole
// afterwards.
inline constexpr std::string_view SitesHoldPortAfter = "占用，是否停止该站点？";
// StopSites ends at the first site that does not stop, so sites earlier in the list may already be
// down when this is told.
inline constexpr std::string_view SiteWontStop = "该站点不能停止，请换用其他端口！";
// The wording names the button “是”, so the box has to offer a yes button.
inline constexpr std::string_view ApacheConfigFailed = "Apache服务器配置失败，点击“是”将退出安装系统！";
inline constexpr std::string_view ConfigDone = "服务器配置成功！";
// Checks and failures of ours, each box followed by the cause where one is known.
inline constexpr std::string_view PortInvalid = "端口号无效！请输入1到65535之间的端口号！";
// Kept apart from PortTaken because a probe finds these ports free while the database and the
// server are not running; only a comparison with the two numbers catches the clash.
inline constexpr std::string_view PortReserved = "该端口号已被本系统的数据库或服务端使用！请重新输入！";
// On Linux an ordinary user normally may not bind ports below 1024, so 80 can be refused though
// nobody holds it.
inline constexpr std::string_view PortRefused = "没有使用该端口号的权限！请重新输入！";
inline constexpr std::string_view NoDatabasePort = "找不到可供数据库使用的空闲端口！";
inline constexpr std::string_view KeyWriteFailed = "无法保存系统配置！";
inline constexpr std::string_view ServiceFailed = "DE Zazevu服务启动失败！";
inline constexpr std::string_view ControllerFailed = "服务控制器启动失败！";
inline constexpr std::string_view CauseLabel = "原因：";

// The wizard's pages.
inline constexpr std::string_view SetupCaption = "系统安装";
inline constexpr std::string_view SetupHeading = "安装系统";
// The "&" marks the Alt key letter for Qt. Next and No share N, and Browse and Remove share R;
// both of a pair on one page would make that key ambiguous.
inline constexpr std::string_view Back = "< 上一步(&B)";
inline constexpr std::string_view Next = "下一步(&N) >";
inline constexpr std::string_view Cancel = "取消";
inline constexpr std::string_view Yes = "是(&Y)";
inline constexpr std::string_view No = "否(&N)";
inline constexpr std::string_view Browse = "浏览(&R)...";
inline constexpr std::string_view Finish = "完成";
inline constexpr std::string_view LastNext = "下一步";
inline constexpr std::string_view OnlyOnNt = "本系统只能运行在WIN2K/XP/NT上！";
inline constexpr std::string_view DefaultProductTitle = "OA自动化办公系统";
// The preparing dialog: product title + this.
inline constexpr std::string_view Preparing = "正准备安装向导，它将指导您完成设置安装程序。\r\n请稍候...";

inline constexpr std::string_view WelcomeBefore = "欢迎使用 ";
inline constexpr std::string_view WelcomeTextBefore = "安装程序将在计算机中安装 ";
// Quotes the label of Next, so the two must change together.
inline constexpr std::string_view WelcomeTextAfter = "。若要继续，请单击“下一步”。";
inline constexpr std::string_view ServiceRunning = "请先打开服务控制器，停止DE Zazevu服务！";

inline constexpr std::string_view LicenceHeader = "许可证协议";
inline constexpr std::string_view LicenceSubheader = "选择安装程序安装文件的文件夹。";
inline constexpr std::string_view LicencePageDown = "按 PAGE DOWN 键以查看协议的剩余部分。";
// Promises that “否” closes the installer, so that answer must not merely stay on the page.
inline constexpr std::string_view LicenceQuestion =
    "您是否接受上述“许可证协议”的所有条款？  如果选择“否”，安装程序将关闭。";
inline constexpr std::string_view LicenceMust = "若要安装此程序，您必须接受此协议。";

inline constexpr std::string_view CustomerHeader = "客户信息";
inline constexpr std::string_view EnterYourData = "请输入您的信息。";
inline constexpr std::string_view CustomerText = "请输入您的用户名、所在公司名称。";
inline constexpr std::string_view UserNameLabel = "用户名：";
inline constexpr std::string_view CompNameLabel = "公司名称：";
inline constexpr std::string_view UserNameEmpty = "用户名不能为空！";
inline constexpr std::string_view CompNameEmpty = "公司名称不能为空！";

inline constexpr std::string_view FolderHeader = "选择目的地位置";
inline constexpr std::string_view FolderText1 = "安装程序将在以下文件夹中安装本系统。";
// Has no full stop because the sentence runs on into FolderText3; the two must be shown one after
// the other.
inline constexpr std::string_view FolderText2 = "要安装到此文件夹，请单击下一步。要安装到其他文件夹，请单击浏览";
inline constexpr std::string_view FolderText3 = "然后选择其他文件夹。";
inline constexpr std::string_view FolderGroup = "目的地文件夹";
inline constexpr std::string_view NoWriteRights = "没有写入该文件夹的权限！请选择其他文件夹。";
// Neither answer gives up the data: yes reinstalls around it, which is what TCopyJob::Keep allows,
// and no leads back to the choice of folder.
inline constexpr std::string_view ExistingData =
    "目的地文件夹中已有本系统的安装及其数据。\r\n\r\n点击“是”将保留这些数据并重新安装程序；"
    "点击“否”可另选文件夹。";

inline constexpr std::string_view PickerCaption = "选择目录";
inline constexpr std::string_view PickerText = "请选择安装文件夹。";
inline constexpr std::string_view PathLabel = "路径(&P)：";
inline constexpr std::string_view TreeLabel = "目录(&D)：";
inline constexpr std::string_view PathInvalid = "路径名无效！";
inline constexpr std::string_view DiskFull = "磁盘空间不足！";

inline constexpr std::string_view MaintenanceHeader = "欢迎";
inline constexpr std::string_view MaintenanceSubheader = "修复和删除程序。";
inline constexpr std::string_view MaintenanceText1 = "欢迎使用本系统安装维护程序。";
inline constexpr std::string_view MaintenanceText2 = "使用此程序可以修复或删除当前的安装，选择以下选项之一。";
inline constexpr std::string_view Repair = "修复(&E)";
inline constexpr std::string_view RepairText = "重新安装以前的安装程序所安装的所有程序组件。";
inline constexpr std::string_view Remove = "删除(&R)";
inline constexpr std::string_view RemoveText = "删除所有已安装组件。";

inline constexpr std::string_view ComponentsHeader = "选择组件";
inline constexpr std::string_view MainProgram = "主程序";
inline constexpr std::string_view InitialDatabase = "初始数据库";
inline constexpr std::string_view ExplanationGroup = "说明";
inline constexpr std::string_view RepairLine = "选择安装程序将要安装的组件。";
inline constexpr std::string_view RepairSecond = "请选择要安装的组件，不选择无须安装的组件。";
inline constexpr std::string_view RepairExplanation = "如果选择了主程序选项将安装主程序及其相关的所有程序。";
inline constexpr std::string_view RemoveLine = "选择安装程序将要删除的组件。";
// A tick means the opposite of a tick in a repair: here it marks what is deleted, and an unticked
// component stays.
inline constexpr std::string_view RemoveSecond = "请选择要删除的组件，不选择保留的组件。";
inline constexpr std::string_view RemoveExplanation = "如果选择了主程序选项将删除主程序及其相关的所有程序。";

inline constexpr std::string_view ProgressHeader = "安装状态";
inline constexpr std::string_view ProgressSubheader = "本安装程序正在执行安装程序所请求的操作。";
inline constexpr std::string_view Deleting = "正在删除文件，请稍候...";
inline constexpr std::string_view Copying = "正在复制文件，请稍候...";
inline constexpr std::string_view CopyDone = "文件复制完毕。";
// The promised undoing is possible because TCopyFiles records what it made, and TExitCopy can
// delete exactly that record.
inline constexpr std::string_view CopyFailed = "复制文件失败！安装程序将撤销已复制的文件。";
// Promises no undoing, unlike CopyFailed: a repair copies over existing files, and the copy record
// holds only what was made where nothing stood before.
inline constexpr std::string_view RepairFailed = "复制文件失败！";

// A removal whose tree is not one we made (the product key names another folder) deletes nothing.
inline constexpr std::string_view TreeBroken = "安装文件已损坏，不能卸载！";

inline constexpr std::string_view FinishHeader = "系统安装完成";
// The product's name goes between this and RemovedAfter, which is only the closing full stop.
inline constexpr std::string_view RemovedBefore = "安装程序已删除了在计算机中安装的";
inline constexpr std::string_view RemovedAfter = "。";
inline constexpr std::string_view LastText1 = "安装程序已完成在计算机中安装本系统。";
inline constexpr std::string_view LastText2a = "你可以在之后的屏幕录入员工，录入后的员工可通过";
inline constexpr std::string_view LastText2b = "默认密码登录系统。";
// The break falls inside the word 员工, so this line and LastText3b make sense only directly one
// after the other.
inline constexpr std::string_view LastText3a = "你也可以用管理员身份登陆系统后，再增加和修改员";
inline constexpr std::string_view LastText3b = "工信息。";

}  // namespace arv::insttexts
