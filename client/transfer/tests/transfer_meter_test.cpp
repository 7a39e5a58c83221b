// The meter's texts, rounding and ticks, fed from a scripted counter source.
#include "arv/client/transfer/transfer_meter.h"

#include <gtest/gtest.h>

#include <deque>

namespace arv {
namespace {

TEST(TransferMeterTexts, KiloBytesRoundHalvesToEven) {
  struct Row {
    std::int64_t bytes;
    std::int64_t kilo;
  };
  // 1536 and 2560 lie halfway between two kilobytes and go to the even neighbour, 2; one byte
  // more, 2561, gives 3. The last row is 2^30 KB and a half, which stays at the even 2^30 and
  // needs 64-bit counts throughout.
  const Row rows[] = {{0, 0},     {511, 0},   {512, 0},   {513, 1},    {1024, 1},   {1535, 1},
                      {1536, 2},  {2560, 2},  {2561, 3},  {3584, 4},   {-5, 0},
                      {(std::int64_t{1} << 40) + 512, std::int64_t{1} << 30}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(RoundKiloBytes(row.bytes), row.kilo);
  }
  EXPECT_EQ(FileSizeText(1536), "2 KB");
  EXPECT_EQ(FileSizeText(2560), "2 KB");
  EXPECT_EQ(TotalSizeText(1234 * 1024), "1234KB");
}

TEST(TransferMeterTexts, DoneSpeedAndTimeLabels) {
  // Zero still prints as one digit, so the width is at least 1.
  EXPECT_EQ(MeterWidthOf(0), 1);
  EXPECT_EQ(MeterWidthOf(1234 * 1024), 4);
  EXPECT_EQ(DoneText(0, 4), "   0KB");
  EXPECT_EQ(DoneText(1536, 1), "2KB");
  EXPECT_EQ(DoneText(123456 * 1024, 3), "123456KB") << "a wider number is never cut";

  struct SpeedRow {
    double bytesPerSecond;
    const char* text;
  };
  // The cap applies to kilobytes, so 20000 KB/s shows the same text as 9999.9, and a negative
  // speed shows as zero.
  const SpeedRow speeds[] = {{0, "   0.0KB/S"},         {1024, "   1.0KB/S"},
                             {1536, "   1.5KB/S"},      {9999.9 * 1024, "9999.9KB/S"},
                             {20000.0 * 1024, "9999.9KB/S"}, {-4096, "   0.0KB/S"}};
  for (const SpeedRow& row : speeds) {
    SCOPED_TRACE(row.bytesPerSecond);
    EXPECT_EQ(SpeedText(row.bytesPerSecond), row.text);
  }

  struct TimeRow {
    double seconds;
    const char* text;
  };
  // Fractions are cut, not rounded: 59.9 stays at 59 seconds. 86405 is one day and 5 seconds, of
  // which only the 5 seconds remain.
  const TimeRow times[] = {{0, "00:00:00"},        {59.9, "00:00:59"}, {3661, "01:01:01"},
                           {86399, "23:59:59"},    {86405, "00:00:05"}, {-3, "00:00:00"}};
  for (const TimeRow& row : times) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(TimeLeftText(row.seconds), row.text);
  }
}

// Each read of the counters takes the next scripted value; the last one repeats.
class TScriptedCounters {
 public:
  void Push(std::int64_t finished, std::int64_t running) { values_.push_back({finished, running}); }
  TTransferCounterSource Source() {
    // The function captures this object, so the script must live as long as the meter may tick.
    return [this]() {
      // With nothing pushed yet the read returns the zeros of a fresh TTransferCounters.
      if (!values_.empty()) {
        last_ = values_.front();
        values_.pop_front();
      }
      ++reads_;
      return last_;
    };
  }
  int Reads() const { return reads_; }

 private:
  std::deque<TTransferCounters> values_;
  TTransferCounters last_;
  int reads_ = 0;
};

TEST(TransferMeter, TicksFollowTheCountersAndAverageOverFiveSamples) {
  TTransferMeter meter;
  // With a total of 100 KB a gauge step is exactly 1 KB, and the done label is padded to three
  // characters.
  meter.SetTotal(100 * 1024);
  TScriptedCounters counters;
  meter.SetSource(counters.Source());
  meter.Reset();
  EXPECT_EQ(meter.DoneLabel(), "  0KB");
  EXPECT_EQ(meter.SpeedLabel(), "   0.0KB/S");
  EXPECT_EQ(meter.TimeLeftLabel(), "00:00:00");

  struct Step {
    TTransferCounters counters;  // read twice per tick
    const char* speed;
    const char* timeLeft;
    const char* done;
    int gauge;
  };
  // Finished transfers and the running one both count; the average is taken every fifth sample.
  const Step steps[] = {
      {{0, 10240}, "  10.0KB/S", "00:00:09", " 10KB", 10},
      {{10240, 20480}, "  20.0KB/S", "00:00:07", " 30KB", 30},  // A still the first speed
      {{40960, 0}, "  10.0KB/S", "00:00:06", " 40KB", 40},
      {{40960, 10240}, "  10.0KB/S", "00:00:05", " 50KB", 50},
      {{61440, 0}, "  10.0KB/S", "00:00:03", " 60KB", 60},  // A = 61440 / 5 = 12288
      {{61440, 0}, "   0.0KB/S", "00:00:03", " 60KB", 60},  // no progress: A unchanged
  };
  // The value is pushed twice so that both reads of a tick agree. In the second step 30720 bytes
  // are done and the average is still 10240, so (102400 - 30720) / 10240 gives 7 seconds. In the
  // fifth the speeds sum to 61440, the average becomes 12288, and 40960 / 12288 is cut to 3
  // seconds.
  for (const Step& step : steps) {
    counters.Push(step.counters.finished, step.counters.running);
    counters.Push(step.counters.finished, step.counters.running);
    meter.Tick();
    SCOPED_TRACE(step.done);
    EXPECT_EQ(meter.SpeedLabel(), step.speed);
    EXPECT_EQ(meter.TimeLeftLabel(), step.timeLeft);
    EXPECT_EQ(meter.DoneLabel(), step.done);
    EXPECT_EQ(meter.Gauge(), step.gauge);
  }
  EXPECT_DOUBLE_EQ(meter.AverageSpeed(), 12288.0);
  // Six ticks with two reads each; neither SetSource nor Reset reads the counters.
  EXPECT_EQ(counters.Reads(), 12);
}

// The first read, 1000, sets the speed and the second, 3000, sets the done count. The script is
// then empty and repeats 3000, so the second tick finds 3000 - 3000 = 0 bytes of progress, while
// the gauge shows 3000 of 10000 as 30.
TEST(TransferMeter, DoneCountIsTheSecondReadOfTheTick) {
  TTransferMeter meter;
  meter.SetTotal(10000);
  TScriptedCounters counters;
  counters.Push(0, 1000);
  counters.Push(0, 3000);  // bytes that arrive between the two reads count in the next tick's speed
  meter.SetSource(counters.Source());
  meter.Tick();
  EXPECT_DOUBLE_EQ(meter.Speed(), 1000.0);
  EXPECT_EQ(meter.Done(), 3000);
  meter.Tick();
  EXPECT_DOUBLE_EQ(meter.Speed(), 0.0);
  EXPECT_EQ(meter.Gauge(), 30);
}

TEST(TransferMeter, SpeedUsesTheTimerInterval) {
  TTransferMeter meter(std::chrono::milliseconds(500));
  meter.SetTotal(1024 * 1024);
  meter.SetSource([] { return TTransferCounters{0, 1024}; });
  meter.Tick();
  // 1024 bytes in half a second are 2048 bytes per second.
  EXPECT_DOUBLE_EQ(meter.Speed(), 2048.0);
  EXPECT_EQ(meter.SpeedLabel(), "   2.0KB/S");
}

// While neither the speed nor the average is above 0 the label is not recomputed and keeps its
// idle text. The fourth tick moves 1024 bytes, its speed is taken as the average at once, and the
// remaining 4096 bytes need 4 seconds.
TEST(TransferMeter, TimeLeftStaysZeroUntilTheFirstSpeed) {
  TTransferMeter meter;
  meter.SetTotal(5 * 1024);
  std::int64_t done = 0;
  meter.SetSource([&done] { return TTransferCounters{0, done}; });
  for (int i = 0; i < 3; ++i) {
    meter.Tick();
    EXPECT_EQ(meter.TimeLeftLabel(), "00:00:00") << "tick " << i;
  }
  done = 1024;
  meter.Tick();
  EXPECT_EQ(meter.TimeLeftLabel(), "00:00:04");
}

// No source is set, so the tick reads zeros; a total of 0 has to avoid the division that gives the
// gauge.
TEST(TransferMeter, EmptyTotalShowsAFullGauge) {
  TTransferMeter meter;
  meter.SetTotal(0);
  meter.Tick();
  EXPECT_EQ(meter.Gauge(), 100);
  EXPECT_EQ(meter.DoneLabel(), "0KB");
}

TEST(TransferMeter, ResetClearsTheRunButKeepsTheTotal) {
  TTransferMeter meter;
  meter.SetTotal(2000 * 1024);
  meter.SetSource([] { return TTransferCounters{0, 1000 * 1024}; });
  meter.Tick();
  ASSERT_EQ(meter.Gauge(), 50);
  // The source stays set but is not read here, so the gauge falls to 0 although the counters still
  // stand at 1000 KB. The next tick then takes all of these as the progress of one interval.
  meter.Reset();
  EXPECT_EQ(meter.Done(), 0);
  EXPECT_EQ(meter.AverageSpeed(), 0.0);
  EXPECT_EQ(meter.Gauge(), 0);
  EXPECT_EQ(meter.DoneLabel(), "   0KB");
  EXPECT_EQ(meter.SpeedLabel(), "   0.0KB/S");
  EXPECT_EQ(meter.TimeLeftLabel(), "00:00:00");
  EXPECT_EQ(meter.Total(), 2000 * 1024);
  EXPECT_EQ(meter.Width(), 4);
  // The first tick after a reset measures from 0 again.
  meter.Tick();
  EXPECT_DOUBLE_EQ(meter.Speed(), 1000.0 * 1024);
}

}  // namespace
}  // namespace arv
