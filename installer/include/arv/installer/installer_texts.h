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
inline constexpr std::string_view ExitQuestion =
    "安装没有完成。如果现在退出安装程序，则不会安装或卸载您请求添加/删除的组件。\r\n\r\n"
    "可以稍后再运行安装程序来完成此操作。\r\n\r\n真要退出安装程序吗？";

// The server configuration page.
inline constexpr std::string_view ConfigPageCaption = "系统配置";
inline constexpr std::string_view HostLabel = "主机名（IP）";
inline constexpr std::string_view PortLabel = "端  口  号";
inline constexpr std::string_view DesignPort = "80";
inline constexpr std::string_view Ok = "确定";
inline constexpr std::string_view Exit = "退出";
// Two texts: the host and the port part.
inline constexpr std::string_view MemoFormat =
    "系统配置说明：\r\n\r\n    本接口用以配置APACHE服务，本系统的启动需要APACHE服务的支持，您可以根据自己的需要来配置"
    "APACHE服务使用的端口（建议使用默认端口：80），当您机器的默认80端口被其他服务所占用时，您可以选择停止原服务或改用"
    "其他端口来支持本系统。\r\n\r\n本系统运行地址为：\r\nhttp://%s%s";
inline constexpr std::string_view Configuring = "正在配置服务，可能需要几分钟，请稍候...";
inline constexpr std::string_view HostEmpty = "主机名或IP地址不能为空！";
inline constexpr std::string_view HostInvalid = "无效的主机名或IP地址！";
inline constexpr std::string_view PortEmpty = "端口号不能为空！";
inline constexpr std::string_view PortTaken = "该端口号已被占用！请重新输入！";
// "端口以被" + the sites' names + "占用，是否停止该站点？"
inline constexpr std::string_view SitesHoldPortBefore = "端口以被";
inline constexpr std::string_view SitesHoldPortAfter = "占用，是否停止该站点？";
inline constexpr std::string_view SiteWontStop = "该站点不能停止，请换用其他端口！";
inline constexpr std::string_view ApacheConfigFailed = "Apache服务器配置失败，点击“是”将退出安装系统！";
inline constexpr std::string_view ConfigDone = "服务器配置成功！";
// Checks and failures of ours, each box followed by the cause where one is known.
inline constexpr std::string_view PortInvalid = "端口号无效！请输入1到65535之间的端口号！";
inline constexpr std::string_view PortReserved = "该端口号已被本系统的数据库或服务端使用！请重新输入！";
inline constexpr std::string_view PortRefused = "没有使用该端口号的权限！请重新输入！";
inline constexpr std::string_view NoDatabasePort = "找不到可供数据库使用的空闲端口！";
inline constexpr std::string_view KeyWriteFailed = "无法保存系统配置！";
inline constexpr std::string_view ServiceFailed = "DE Zazevu服务启动失败！";
inline constexpr std::string_view ControllerFailed = "服务控制器启动失败！";
inline constexpr std::string_view CauseLabel = "原因：";

}  // namespace arv::insttexts
