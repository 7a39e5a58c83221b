// Sound for notices: wave files (PCM) and the built-in notice chime, played asynchronously, once or
// looped until stopped. A later play replaces the running one. Without a usable sound device, or
// with a file that is not a PCM wave, nothing is heard and nothing is reported: a missing sound
// must never interrupt the user.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace arv {

struct TWaveFormat {
  unsigned Channels = 1;
  unsigned SampleRate = 22050;
  unsigned BitsPerSample = 16;  // 8 (unsigned) or 16 (signed, little endian)

  unsigned FrameBytes() const { return Channels * (BitsPerSample / 8); }
  bool operator==(const TWaveFormat&) const = default;
};

struct TWaveData {
  TWaveFormat Format;
  std::vector<std::uint8_t> Samples;  // interleaved frames as the file stores them

  std::size_t FrameCount() const { return Format.FrameBytes() ? Samples.size() / Format.FrameBytes() : 0; }
};

// A RIFF/WAVE image with a PCM "fmt " chunk (8 or 16 bits, 1 or 2 channels) and a "data" chunk.
// Anything else is refused with a reason.
std::optional<TWaveData> ParseWave(std::string_view bytes, std::string* error = nullptr);
std::optional<TWaveData> LoadWaveFile(const std::filesystem::path& file, std::string* error = nullptr);
// The RIFF/WAVE image of the data (the inverse of ParseWave).
std::string EncodeWave(const TWaveData& wave);

// The built-in notice sound ("dingdong"): two decaying bell tones, made in code.
const TWaveData& BuiltInNoticeSound();

class TSoundPlayer {
 public:
  virtual ~TSoundPlayer() = default;
  // Both return at once; the sound plays on its own thread until it ends or is stopped.
  virtual void PlayFile(const std::filesystem::path& file, bool loop) = 0;
  virtual void PlayBuiltIn(bool loop) = 0;
  virtual void Stop() = 0;
  virtual bool IsPlaying() const = 0;
};

// Where the frames go: one opened device per play.
class TSoundOutput {
 public:
  virtual ~TSoundOutput() = default;
  // False when no device can take the format: the play ends silently.
  virtual bool Open(const TWaveFormat& format) = 0;
  // Blocks until the frames are taken; false ends the play.
  virtual bool Write(const std::uint8_t* frames, std::size_t frameCount) = 0;
  // drain: let what was written play out (a stop drops it instead).
  virtual void Close(bool drain) = 0;
};
using TSoundOutputFactory = std::function<std::unique_ptr<TSoundOutput>()>;

// The ALSA "default" playback device.
std::unique_ptr<TSoundOutput> MakeAlsaOutput();

// The real player: one playing thread at a time, fed in short chunks so that a stop is quick.
class TThreadedSoundPlayer : public TSoundPlayer {
 public:
  explicit TThreadedSoundPlayer(TSoundOutputFactory outputs = MakeAlsaOutput);
  ~TThreadedSoundPlayer() override;
  TThreadedSoundPlayer(const TThreadedSoundPlayer&) = delete;
  TThreadedSoundPlayer& operator=(const TThreadedSoundPlayer&) = delete;

  void PlayFile(const std::filesystem::path& file, bool loop) override;
  void PlayBuiltIn(bool loop) override;
  void Stop() override;
  bool IsPlaying() const override;

 private:
  void Start(std::shared_ptr<const TWaveData> wave, bool loop);
  void Run(std::shared_ptr<const TWaveData> wave, bool loop, std::uint64_t generation);
  void StopLocked(std::unique_lock<std::mutex>& lock);

  TSoundOutputFactory outputs_;
  mutable std::mutex mutex_;
  std::thread thread_;
  std::uint64_t generation_ = 0;  // a play runs while its generation is the current one
  bool playing_ = false;
};

// Records what was asked; plays nothing.
class TFakeSoundPlayer : public TSoundPlayer {
 public:
  struct Call {
    enum Kind { File, BuiltIn, Stop } What;
    std::filesystem::path Path;
    bool Loop = false;
  };

  void PlayFile(const std::filesystem::path& file, bool loop) override {
    calls_.push_back({Call::File, file, loop});
    playing_ = true;
  }
  void PlayBuiltIn(bool loop) override {
    calls_.push_back({Call::BuiltIn, {}, loop});
    playing_ = true;
  }
  void Stop() override {
    calls_.push_back({Call::Stop, {}, false});
    playing_ = false;
  }
  bool IsPlaying() const override { return playing_; }
  // A once-played sound comes to its end.
  void Finish() { playing_ = false; }

  const std::vector<Call>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }

 private:
  std::vector<Call> calls_;
  bool playing_ = false;
};

}  // namespace arv
