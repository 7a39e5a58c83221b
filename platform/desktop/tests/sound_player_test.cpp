/*
 * Tests the wave reader and writer on byte strings built by hand, then the threaded player against
 * a recording output in place of a device. Each playback creates a new TRecordingOutput, but all
 * of a test's outputs share one TRecording, which counts opens, drains and drops and keeps the
 * written bytes. The playing thread fills it while the test waits on its condition variable or
 * polls IsPlaying. The last test uses the player's default output.
 */
#include "arv/platform/desktop/sound_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

TWaveData Ramp(TWaveFormat format, std::size_t frames) {
  TWaveData wave;
  wave.Format = format;
  wave.Samples.resize(frames * format.FrameBytes());
  // Multiplying by 7 makes the byte pattern repeat only after 256 steps, so lost or shifted bytes
  // show up in a comparison.
  for (std::size_t i = 0; i < wave.Samples.size(); ++i) wave.Samples[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return wave;
}

std::string Le(std::uint32_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// The block size is passed separately rather than computed, so a row can supply one that
// contradicts the channels and bits.
std::string FmtChunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                     std::uint16_t align) {
  return "fmt " + Le(16, 4) + Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * align, 4) + Le(align, 2) +
         Le(bits, 2);
}

std::string Riff(const std::string& chunks) { return "RIFF" + Le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks; }

TEST(WaveFile, ParseAcceptsPcmAndRefusesTheRest) {
  const std::string pcm16 = FmtChunk(1, 2, 44100, 16, 4);
  // The 40 bytes are the 16 common ones, a 2-byte extension length and 22 bytes of extension. The
  // sub-format tag Le(1, 2) lands at offset 24, where ParseWave looks; it does not read the 14
  // filler bytes after it.
  const std::string extensible = "fmt " + Le(40, 4) + Le(0xFFFE, 2) + Le(1, 2) + Le(8000, 4) + Le(16000, 4) +
                                 Le(2, 2) + Le(16, 2) + Le(22, 2) + Le(16, 2) + Le(4, 4) + Le(1, 2) +
                                 std::string(14, '\x10');
  struct Row {
    const char* name;
    std::string bytes;
    bool ok;
    TWaveFormat format;
    std::size_t sampleBytes;
  };
  // sampleBytes is what must survive parsing. The cut-short row announces 100 bytes but has 10, of
  // which two 4-byte frames, 8 bytes, are kept.
  const Row rows[] = {
      {"16-bit stereo", Riff(pcm16 + "data" + Le(8, 4) + std::string(8, 'a')), true, {2, 44100, 16}, 8},
      {"8-bit mono", Riff(FmtChunk(1, 1, 11025, 8, 1) + "data" + Le(3, 4) + "abc" + std::string(1, '\0')), true,
       {1, 11025, 8}, 3},
      {"extensible PCM", Riff(extensible + "data" + Le(4, 4) + "abcd"), true, {1, 8000, 16}, 4},
      {"odd chunk before data is padded", Riff(pcm16 + "LIST" + Le(3, 4) + "xyz" + std::string(1, '\0') + "data" +
                                               Le(4, 4) + "abcd"),
       true, {2, 44100, 16}, 4},
      {"cut short keeps whole frames", Riff(pcm16 + "data" + Le(100, 4) + std::string(10, 'a')), true,
       {2, 44100, 16}, 8},
      {"float samples", Riff(FmtChunk(3, 1, 44100, 32, 4) + "data" + Le(4, 4) + "abcd"), false, {}, 0},
      {"24-bit", Riff(FmtChunk(1, 1, 44100, 24, 3) + "data" + Le(3, 4) + "abc"), false, {}, 0},
      {"six channels", Riff(FmtChunk(1, 6, 44100, 16, 12) + "data" + Le(12, 4) + std::string(12, 'a')), false, {}, 0},
      {"wrong block size", Riff(FmtChunk(1, 2, 44100, 16, 2) + "data" + Le(4, 4) + "abcd"), false, {}, 0},
      {"no data chunk", Riff(pcm16), false, {}, 0},
      {"data before format", Riff("data" + Le(4, 4) + "abcd" + pcm16), false, {}, 0},
      {"not RIFF", "RIFX" + Le(4, 4) + "WAVE", false, {}, 0},
      {"empty", "", false, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    const auto wave = ParseWave(row.bytes, &error);
    ASSERT_EQ(wave.has_value(), row.ok) << error;
    if (!row.ok) {
      EXPECT_FALSE(error.empty()) << "a refusal says why";
      continue;
    }
    EXPECT_EQ(wave->Format, row.format);
    EXPECT_EQ(wave->Samples.size(), row.sampleBytes);
  }
}

TEST(WaveFile, EncodeAndParseRoundTrip) {
  for (const TWaveFormat format : {TWaveFormat{1, 8000, 8}, TWaveFormat{2, 48000, 16}}) {
    // 333 frames of 8-bit mono make an odd data size and so exercise the pad byte; 0 frames yield
    // an empty data chunk that must still parse.
    for (std::size_t frames : {0u, 1u, 333u}) {
      SCOPED_TRACE(std::to_string(format.Channels) + "ch " + std::to_string(format.BitsPerSample) + "bit " +
                   std::to_string(frames));
      const TWaveData wave = Ramp(format, frames);
      const auto back = ParseWave(EncodeWave(wave));
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->Format, wave.Format);
      EXPECT_EQ(back->Samples, wave.Samples);
    }
  }
}

TEST(WaveFile, BuiltInChimeIsAudibleAndClean) {
  const TWaveData& chime = BuiltInNoticeSound();
  ASSERT_EQ(chime.Format, (TWaveFormat{1, 22050, 16}));
  const double seconds = static_cast<double>(chime.FrameCount()) / chime.Format.SampleRate;
  EXPECT_GT(seconds, 0.5);
  EXPECT_LT(seconds, 3.0);
  const auto sample = [&](std::size_t i) {
    // Joins the low and high byte; the cast to 16 bits restores the sign, so FE FF reads as -2.
    return static_cast<std::int16_t>(chime.Samples[2 * i] | (chime.Samples[2 * i + 1] << 8));
  };
  int peak = 0;
  for (std::size_t i = 0; i < chime.FrameCount(); ++i) peak = std::max(peak, std::abs(int{sample(i)}));
  EXPECT_GT(peak, 3000) << "loud enough to notice";
  EXPECT_LT(peak, 32000) << "no clipping";
  EXPECT_LT(std::abs(int{sample(0)}), 500) << "no click at the start";
  EXPECT_LT(std::abs(int{sample(chime.FrameCount() - 1)}), 500) << "no click at the end";
  EXPECT_TRUE(ParseWave(EncodeWave(chime)).has_value());
}

// What reached the "device", shared with the playing thread.
struct TRecording {
  std::mutex mutex;
  std::condition_variable changed;
  int opens = 0;
  int drains = 0;
  int drops = 0;
  bool refuseOpen = false;
  std::vector<TWaveFormat> formats;
  std::vector<std::uint8_t> bytes;  // the first MaxBytes written since the last open
  std::size_t total = 0;
  static constexpr std::size_t MaxBytes = 1 << 20;

  // The condition runs with the mutex held, so it may read the fields directly but must not lock
  // again. Returns false if it still does not hold after 10 s.
  bool WaitFor(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, condition);
  }
};

class TRecordingOutput : public TSoundOutput {
 public:
  explicit TRecordingOutput(std::shared_ptr<TRecording> r) : r_(std::move(r)) {}
  bool Open(const TWaveFormat& format) override {
    std::scoped_lock lock(r_->mutex);
    if (r_->refuseOpen) return false;
    ++r_->opens;
    r_->formats.push_back(format);
    r_->bytes.clear();
    frameBytes_ = format.FrameBytes();
    r_->changed.notify_all();
    return true;
  }
  bool Write(const std::uint8_t* frames, std::size_t count) override {
    std::scoped_lock lock(r_->mutex);
    const std::size_t n = count * frameBytes_;
    // The output never blocks, so a looping sound arrives far faster than real time; the cap
    // bounds the memory used. It is tested before the insert, so the last chunk may go past it.
    // total goes on counting.
    if (r_->bytes.size() < TRecording::MaxBytes) r_->bytes.insert(r_->bytes.end(), frames, frames + n);
    r_->total += n;
    r_->changed.notify_all();
    return true;
  }
  void Close(bool drain) override {
    std::scoped_lock lock(r_->mutex);
    ++(drain ? r_->drains : r_->drops);
    r_->changed.notify_all();
  }

 private:
  std::shared_ptr<TRecording> r_;
  unsigned frameBytes_ = 1;
};

class SoundPlayerTest : public ::testing::Test {
 protected:
  std::shared_ptr<TRecording> rec_ = std::make_shared<TRecording>();
  // The factory holds its own reference to the recording, and the player calls it on the playing
  // thread once per playback.
  TThreadedSoundPlayer player_{[rec = rec_] { return std::make_unique<TRecordingOutput>(rec); }};

  bool WaitUntilIdle() {
    // Polls for roughly 10 s at most: 2000 rounds of 5 ms.
    for (int i = 0; i < 2000 && player_.IsPlaying(); ++i) std::this_thread::sleep_for(5ms);
    return !player_.IsPlaying();
  }
};

TEST_F(SoundPlayerTest, OncePlaysEveryFrameOnceAndDrains) {
  player_.PlayBuiltIn(false);
  // Run clears playing_ only after closing the output, so the counts below are final.
  ASSERT_TRUE(WaitUntilIdle());
  std::scoped_lock lock(rec_->mutex);
  EXPECT_EQ(rec_->opens, 1);
  EXPECT_EQ(rec_->bytes, BuiltInNoticeSound().Samples);
  EXPECT_EQ(rec_->drains, 1) << "a sound that ends plays out";
  EXPECT_EQ(rec_->drops, 0);
}

TEST_F(SoundPlayerTest, LoopRepeatsUntilStopped) {
  const std::size_t size = BuiltInNoticeSound().Samples.size();
  player_.PlayBuiltIn(true);
  // More than twice the size means that a third pass has begun.
  ASSERT_TRUE(rec_->WaitFor([&] { return rec_->total > 2 * size; })) << "the loop plays the sound again";
  EXPECT_TRUE(player_.IsPlaying());
  player_.Stop();
  EXPECT_FALSE(player_.IsPlaying());
  std::scoped_lock lock(rec_->mutex);
  EXPECT_EQ(rec_->opens, 1) << "one device for the whole loop";
  EXPECT_EQ(rec_->drops, 1) << "a stop drops what is queued";
  EXPECT_EQ(rec_->drains, 0);
}

TEST_F(SoundPlayerTest, LaterPlayReplacesTheRunningOne) {
  TTempFolder dir;
  // 4000 bytes, half a second of sound, which Run hands over in ten chunks of 400 frames.
  const TWaveData ramp = Ramp({1, 8000, 8}, 4000);
  const auto file = dir.Path() / "mine.wav";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // PlayFile reads it.
  std::ofstream(file, std::ios::binary) << EncodeWave(ramp);

  player_.PlayBuiltIn(true);
  ASSERT_TRUE(rec_->WaitFor([&] { return rec_->total > 0; }));
  player_.PlayFile(file, false);
  ASSERT_TRUE(WaitUntilIdle());
  std::scoped_lock lock(rec_->mutex);
  ASSERT_EQ(rec_->opens, 2);
  EXPECT_EQ(rec_->formats[1], ramp.Format);
  EXPECT_EQ(rec_->drops, 1) << "the looping sound was stopped";
  EXPECT_EQ(rec_->drains, 1);
  // The second open cleared the recorded bytes, so nothing of the chime is left in this
  // comparison.
  EXPECT_EQ(rec_->bytes, ramp.Samples) << "the file's frames, once";
}

TEST_F(SoundPlayerTest, UnplayableSoundsAreSilentAndEndThePreviousOne) {
  TTempFolder dir;
  const auto notWave = dir.Path() / "text.wav";
  std::ofstream(notWave) << "hello";
  const std::filesystem::path files[] = {dir.Path() / "missing.wav", notWave};
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    player_.PlayBuiltIn(true);
    ASSERT_TRUE(rec_->WaitFor([&] { return rec_->total > 0; }));
    player_.PlayFile(file, true);
    EXPECT_FALSE(player_.IsPlaying());
    std::scoped_lock lock(rec_->mutex);
    // Without this reset the next round's wait would pass at once on the old count. The previous
    // thread has been joined by now and cannot add to it.
    rec_->total = 0;
  }
  std::scoped_lock lock(rec_->mutex);
  EXPECT_EQ(rec_->opens, 2) << "only the built-in sound opened the device";
}

TEST_F(SoundPlayerTest, NoDeviceMeansSilence) {
  {
    // The inner block frees the mutex before playback starts, as the output's Open needs it too.
    std::scoped_lock lock(rec_->mutex);
    rec_->refuseOpen = true;
  }
  player_.PlayBuiltIn(true);
  ASSERT_TRUE(WaitUntilIdle()) << "a loop without a device ends by itself";
  std::scoped_lock lock(rec_->mutex);
  EXPECT_EQ(rec_->total, 0u);
}

// Whatever this machine has (often no sound card at all): playing and stopping never fails.
TEST(AlsaSoundPlayer, PlaysOrStaysSilentAndStops) {
  TThreadedSoundPlayer player;
  player.PlayBuiltIn(true);
  // Stop may arrive before the device has even been opened; it still returns only after the thread
  // has ended.
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
  player.PlayBuiltIn(false);
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
}

}  // namespace
}  // namespace arv::test
