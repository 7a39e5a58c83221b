// The SMS windows' texts, written once in UTF-8; the core and the boxes take them as GBK (SmsGbk).
#pragma once

#include <string>
#include <string_view>

namespace arv::sms_texts {

inline constexpr std::string_view HandsetCaption = "发送短信";
inline constexpr std::string_view LoginHandsetCaption = "设置";
inline constexpr std::string_view BoxCaption = "KelvaroOA 提示";

// The send window.
inline constexpr std::string_view HandsetLabel = "手机号码：";
inline constexpr std::string_view AddNumber = "添加";
inline constexpr std::string_view CountLabel = "号码数：";
inline constexpr std::string_view DeleteNumber = "删除手机号";
inline constexpr std::string_view ContentFrame = "短信内容(最多54个汉字)";
inline constexpr std::string_view SignatureLabel = "个人署名：";
inline constexpr std::string_view Send = "发送";
inline constexpr std::string_view Settings = "设置";
inline constexpr std::string_view Cancel = "取消";
inline constexpr std::string_view StateIdle = "发送状态：";
inline constexpr std::string_view StateSending = "发送状态：正在发送，请您稍候...";
inline constexpr std::string_view StateDone = "发送状态：发送完毕！";

// The account window.
inline constexpr std::string_view AccountLabel = "注册手机号：";
inline constexpr std::string_view PasswordLabel = "注册密码：";
inline constexpr std::string_view Ok = "确定";
inline constexpr std::string_view Register = "网上注册";
inline constexpr std::string_view Close = "关闭";

// Boxes.
inline constexpr std::string_view WrongNumberLength = "您的手机号码位数不正确！";
inline constexpr std::string_view NoRecipients = "接收者的手机号码不能为空！";
inline constexpr std::string_view SendSucceeded = "手机短信发送成功！";
inline constexpr std::string_view NoAccount = "请先设置您的短信帐号！";
inline constexpr std::string_view NoGateway = "没有设置短信网关地址！";
inline constexpr std::string_view BadGateway = "短信网关地址设置不正确！";
inline constexpr std::string_view GatewayTimeout = "短信网关应答超时！";
inline constexpr std::string_view CannotConnect = "无法连接到短信网关！";
inline constexpr std::string_view GatewayError = "短信网关应答错误！";
inline constexpr std::string_view NoRegisterPage = "没有设置网上注册的网页地址！";
inline constexpr std::string_view BadRegisterPage = "网上注册的网页地址设置不正确！";
inline constexpr std::string_view SaveFailed = "短信帐号保存失败！";

// The gateway's answer page.
inline constexpr std::string_view AnswerSuccess = "成功！";
inline constexpr std::string_view AnswerFailed = "不成功";
inline constexpr std::string_view AnswerMarker = "短信处理";
inline constexpr std::string_view AnswerEnd = "！";

}  // namespace arv::sms_texts

namespace arv {

// The GBK bytes of one of the texts above (they are all GBK-clean).
std::string SmsGbk(std::string_view utf8);
// A box with the client's caption and only an OK button; text in UTF-8.
void SmsBox(std::string_view utf8Text);
// The same for a GBK text (the gateway's answer).
void SmsBoxGbk(const std::string& gbkText);

}  // namespace arv
