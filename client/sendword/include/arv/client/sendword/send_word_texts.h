// The notice composer's texts, as GBK.
#pragma once

#include <cstddef>
#include <string>

namespace arv::sendword_texts {

std::string Caption();               // 发送通知
std::string BoxCaption();            // KelvaroOA 提示
std::string NoDepartChosen();        // page 1
std::string NoStaffChosen();         // pages 2 and 4
std::string NoGroupChosen();         // page 3
std::string BlankTitle();
std::string SendFailed();
std::string SendDone();
std::string TitleTooLong();
std::string TextTooLong();
std::string TitleHoldsTerminator();
std::string TextHoldsTerminator();
// The statements are too long: by the text alone, by the recipients alone (with their count), or
// by both together.
std::string NoticeTooLong(std::size_t excessBytes);
std::string TooManyRecipients(std::size_t recipients, std::size_t excessBytes);
std::string RecipientsAndTextTooLong(std::size_t recipients, std::size_t excessBytes);
std::string ReplyPrefix();           // "回复："

}  // namespace arv::sendword_texts
