// The organisation editor's own texts, in UTF-8; boxes and statements get them as GBK (GbkText).
#pragma once

#include <string_view>

namespace arv::orgtexts {

// Keeps the editor's wording in one place as compile-time constants, grouped by where it appears.
// Some are complete messages, others are fragments or patterns that the code completes, so spaces
// and placeholders in them matter. Caption also names the desktop menu entry, which receives it in
// UTF-8, and the drag and drop boxes, so a change here shows in all of them.
inline constexpr std::string_view Caption = "初始数据录入";  // the window, and ASYSLOG's STUFFID
inline constexpr std::string_view ErrorCaption = "错误";
inline constexpr std::string_view AskCaption = "询问";

inline constexpr std::string_view FilesDamaged = "程序文件已损坏！";
inline constexpr std::string_view ConnectFailed = "数据库连接失败！";
// The department dialog uses this for failed statements and lookups, and also for a code or name
// its field cannot hold.
inline constexpr std::string_view OperationFailed = "数据操作失败！";

// The window
inline constexpr std::string_view DepartHeading = "部门录入";
inline constexpr std::string_view StaffHeading = "员工录入";
inline constexpr std::string_view StaffCode = "员工代码";
inline constexpr std::string_view StaffName = "员工姓名";
inline constexpr std::string_view Male = "男";
inline constexpr std::string_view Female = "女";
inline constexpr std::string_view ResetPassword = "重置为初始密码";
inline constexpr std::string_view HintAdd = "Alt + A";
inline constexpr std::string_view HintMod = "Alt + M";
inline constexpr std::string_view NotesHeading = "注意";
inline constexpr std::string_view Note1 =
    "为了让你尽快使用起本系统，你可以在此处录入员工。录入后的员工可通过默认密码登录系统。";
inline constexpr std::string_view Note2 = "你也可以用管理员身份登陆系统后，再增加和修改员工信息。";
// These limits repeat StaffCodeField and StaffNameField: 12 bytes of ASCII, and 16 bytes of GBK at
// two per Chinese character. Change the rule and the note together.
inline constexpr std::string_view Note3 = "1、员工代码为 1-12个字符,员工姓名为 1-8个汉字。";
// The web OA's administrator account and its default password belong to the web OA's own
// configuration; these are the values its installation media come with.
inline constexpr std::string_view WebAdminAccount = "admin";
inline constexpr std::string_view WebAdminPassword = "admin";
// Head, middle and tail form one sentence around the account and the password; the spaces at the
// ends belong to the wording.
inline constexpr std::string_view Note4Head = "2、管理员帐号为 ";
inline constexpr std::string_view Note4Middle = "，默认密码为 ";
inline constexpr std::string_view Note4Tail = "。";
inline constexpr std::string_view Note5 = "3、登录时请用员工代码和密码登录，员工初始密码为员工代码。";
inline constexpr std::string_view Finish = "完成";

// The tree and its popup menu
inline constexpr std::string_view RootExtra = "根";
inline constexpr std::string_view MenuAdd = "添加子部门";
inline constexpr std::string_view MenuRename = "修改部门";
inline constexpr std::string_view MenuDelete = "删除部门";

// Departments
inline constexpr std::string_view DeptName = "部门名称";
inline constexpr std::string_view DeptCode = "部门编号";
inline constexpr std::string_view DeptAddCaption = "增加新部门";
// Reads the same as MenuRename but is a constant of its own, so rewording one leaves the other
// unchanged.
inline constexpr std::string_view DeptRenameCaption = "修改部门";
// When adding, a blank code field is filled with a generated code before this check, so leaving it
// blank does not by itself bring up this message.
inline constexpr std::string_view DeptCodeEmpty = "部门编号不能为空！";
inline constexpr std::string_view DeptNameEmpty = "部门名称不能为空！";
// Appears only for a code taken from the field; one generated in the same confirmation is not
// looked up again.
inline constexpr std::string_view DeptCodeTaken = "部门编号不能重复！";
inline constexpr std::string_view SelectDepartment = "请选择一个部门！";
inline constexpr std::string_view AskDeleteDepartment = "确定要删除本部门及其所有子部门吗？";
// AskDrop() fills the placeholders from left to right, so a new wording must keep two "%s" in this
// order: the department moved, then its new parent.
inline constexpr std::string_view AskMoveDepartment = "您确定把“%s”移动到“%s”下吗？";
inline constexpr std::string_view MoveDepartmentFailed = "移动部门数据失败。";

// Staff
inline constexpr std::string_view StaffCodeTaken = "员工代码不能重复！";
inline constexpr std::string_view StaffCodeEmpty = "员工代码不能为空！";
inline constexpr std::string_view StaffNameEmpty = "姓名不能为空！";
inline constexpr std::string_view AskDeleteStaff = "您确定要删除数据吗？";
// The same order applies here: the staff member first, then the destination.
inline constexpr std::string_view AskMoveStaff = "您确定把员工“%s”移动到“%s”之下吗？";
inline constexpr std::string_view MoveStaffFailed = "移动员工失败！";
// This and the next two texts begin with a space, which sets them off from whatever is put in
// front.
inline constexpr std::string_view LogAdded = " 添加用户！";
inline constexpr std::string_view LogChanged = " 修改用户！";
inline constexpr std::string_view LogDeleted = " 删除员工成功！";

}  // namespace arv::orgtexts
