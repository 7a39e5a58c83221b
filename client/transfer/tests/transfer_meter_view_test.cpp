// The meter's labels and gauge, offscreen.
#include "arv/client/transfer/transfer_meter_view.h"
#include "arv/testsupport/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace arv {
namespace {

// Finds the labels by object name, so renaming one in the view breaks these tests. The application
// object must exist before view_ is constructed, which SetUpTestSuite ensures because it runs
// before the first fixture is built.
class TransferMeterView : public ::testing::Test {
 public:
  static void SetUpTestSuite() { test::EnsureApplication(); }

 protected:
  QString Text(const char* name) const {
    auto* label = view_.findChild<QLabel*>(QString::fromLatin1(name));
    // A label that is not found yields a text no expectation matches, instead of a null access.
    return label ? label->text() : QStringLiteral("<missing>");
  }
  QProgressBar* Gauge() const { return view_.findChild<QProgressBar*>(QStringLiteral("pb_file")); }
  QLabel* GaugeLabel() const { return view_.findChild<QLabel*>(QStringLiteral("Lbl_file")); }

  TTransferMeterView view_;
};

TEST_F(TransferMeterView, TotalsSetTheLabelsAndTheWidth) {
  // The extra 512 bytes are half a kilobyte on an even 1234, so the size rounds down.
  view_.ShowTotals(3, 1234 * 1024 + 512);
  EXPECT_EQ(Text("lb_FileCount"), "3");
  EXPECT_EQ(Text("lb_FileSize"), "1234KB");
  EXPECT_EQ(Text("lb_FileSend"), "   0KB");
  EXPECT_EQ(Text("lb_SendSpeed"), "   0.0KB/S");
  EXPECT_EQ(Text("lb_WorkTime"), "00:00:00");
  EXPECT_EQ(view_.Timer()->interval(), 1000);
  // isHidden tells whether the widget itself is hidden, so it works although the view is not on
  // screen.
  EXPECT_TRUE(Gauge()->isHidden());
}

TEST_F(TransferMeterView, TheGaugeRowKeepsItsRoomWhileHidden) {
  view_.ShowTotals(1, 4096);
  view_.show();
  const int idle = view_.sizeHint().height();
  view_.Start([] { return TTransferCounters{0, 0}; });
  EXPECT_EQ(view_.sizeHint().height(), idle) << "the window around it does not jump when a run starts";
  view_.Stop();
  view_.HideGauge();
  EXPECT_EQ(view_.sizeHint().height(), idle);
}

TEST_F(TransferMeterView, RunShowsTheGaugeAndTheTimerTicks) {
  view_.ShowTotals(1, 4096);
  std::int64_t done = 1024;
  view_.Start([&done] { return TTransferCounters{0, done}; });
  EXPECT_TRUE(view_.IsTicking());
  EXPECT_FALSE(Gauge()->isHidden());
  EXPECT_FALSE(GaugeLabel()->isHidden());
  EXPECT_EQ(Gauge()->value(), 0);

  // Emitting the signal runs the connected tick at once, without waiting a second. 1024 of 4096
  // bytes give 25 percent, and 3072 bytes at 1024 per second leave 3 seconds.
  QMetaObject::invokeMethod(view_.Timer(), "timeout");
  EXPECT_EQ(Text("lb_FileSend"), "1KB");
  EXPECT_EQ(Text("lb_SendSpeed"), "   1.0KB/S");
  EXPECT_EQ(Text("lb_WorkTime"), "00:00:03");
  EXPECT_EQ(Gauge()->value(), 25);

  done = 4096;
  view_.Stop();
  EXPECT_FALSE(view_.IsTicking());
  // Stop keeps the source, so a tick by hand still picks up the last bytes.
  view_.TickNow();
  EXPECT_EQ(Gauge()->value(), 100);
  view_.HideGauge();
  view_.Reset();
  EXPECT_TRUE(Gauge()->isHidden());
  EXPECT_EQ(Text("lb_FileSend"), "0KB");
}

}  // namespace
}  // namespace arv
