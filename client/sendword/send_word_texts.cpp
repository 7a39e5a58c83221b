/*
 * Supplies the composer's messages, converted from UTF-8 literals to GBK at each call. The
 * functions with parameters put the numbers into the UTF-8 text first and convert the whole
 * afterwards.
 */
#include "arv/client/sendword/send_word_texts.h"

#include <string_view>

#include "arv/platform/core/gbk.h"

namespace arv::sendword_texts {

namespace {

// Every literal here is GBK-clean; a failed conversion would show as an empty box.
std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value_or(""); }

}  // namespace

std::string Caption() { return Gbk("发送通知"); }
std::string BoxCaption() { return Gbk("KelvaroOA 提示"); }
// Names two causes because both give the same empty code list: nothing ticked, or only departments
// without staff. The group message does the same.
std::string NoDepartChosen() { return Gbk("您没有选中发送部门,或者是部门中不包括任何人!"); }
std::string NoStaffChosen() { return Gbk("您没有选中接收人员!"); }
std::string NoGroupChosen() { return Gbk("您没有选中发送通讯组,或者是通讯组中不包括任何人!"); }
std::string BlankTitle() { return Gbk("通知主题不能为空, 请您进行填写!"); }
std::string SendFailed() { return Gbk("发送通知失败!"); }
std::string SendDone() { return Gbk("发送通知成功!"); }
// The number in this text is a literal of its own and has to be changed together with
// MaxNoticeTitleBytes; the next one goes with MaxNoticeTextBytes.
std::string TitleTooLong() { return Gbk("通知主题不能超过40个字节(一个汉字占两个字节), 请您进行修改!"); }
std::string TextTooLong() { return Gbk("通知内容不能超过4000个字节(一个汉字占两个字节), 请您进行修改!"); }
std::string TitleHoldsTerminator() { return Gbk("通知主题中不能含有字符“┆”或“▓”, 请您进行修改!"); }
std::string TextHoldsTerminator() { return Gbk("通知内容中不能含有字符“┆”或“▓”, 请您进行修改!"); }

// The excess is counted in the finished request, where an escaped character takes two bytes; the
// message says so because the user's own count would come out lower.
std::string NoticeTooLong(std::size_t excessBytes) {
  return Gbk("通知太长, 超出发送限制" + std::to_string(excessBytes) +
             "个字节(引号和反斜杠各按两个字节计算), 请您缩短通知主题或内容!");
}

std::string TooManyRecipients(std::size_t recipients, std::size_t excessBytes) {
  return Gbk("接收人员太多(共" + std::to_string(recipients) + "人), 通知超出发送限制" + std::to_string(excessBytes) +
             "个字节, 请您减少接收人员或缩短通知内容!");
}

std::string RecipientsAndTextTooLong(std::size_t recipients, std::size_t excessBytes) {
  return Gbk("接收人员(共" + std::to_string(recipients) + "人)和通知内容合起来超出发送限制" + std::to_string(excessBytes) +
             "个字节, 请您减少接收人员或缩短通知内容!");
}

std::string ReplyPrefix() { return Gbk("回复："); }

}  // namespace arv::sendword_texts
