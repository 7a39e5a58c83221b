// The shared recipient pages seen through the sender: targets leave out the sender.
#include "arv/client/sendfile/picker_recipient_pages.h"

#include "arv/client/core/all_sys_info.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

// With A as the sender, the all-staff page reports just ";" instead of listing people, and
// MakeTargets expands that into ";B;;C;", each code within its own pair of semicolons.
TEST(PickerRecipientPages, AllStaffTargetsEveryoneButTheSender) {
  TAllSysInfo directory;
  directory.AddMan("A", "na", "", "");
  directory.AddMan("B", "nb", "", "");
  directory.AddMan("C", "nc", "", "");
  TRecipientPicker picker(&directory);
  picker.Reset();
  int focus = 0;
  TPickerRecipientPages pages(picker, [] { return std::string("A"); }, [&] { ++focus; });
  picker.SetActivePage(rpAllStaff);
  EXPECT_EQ(pages.ActivePage(), 0);
  const std::string codes = pages.CollectRecipients();
  EXPECT_EQ(codes, ";");
  EXPECT_EQ(pages.MakeTargets(codes), ";B;;C;");
  // An empty string means nobody was picked, which differs from the ";" of the all-staff page.
  picker.SetActivePage(rpAnyStaff);
  EXPECT_EQ(pages.CollectRecipients(), "") << "nobody picked on page 4";
  pages.FocusPageList();
  EXPECT_EQ(focus, 1);
}

}  // namespace
}  // namespace arv
