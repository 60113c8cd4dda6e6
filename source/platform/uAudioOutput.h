// Where synthesized speech goes: the default sound output, a WAV file, or
// nowhere. Speech is 16-bit mono PCM at the synthesizer's sample rate.
//
// An output is made on any thread and then used by one thread only, the
// speech thread, in the order Open, any number of Write, then Drain (the
// speech ended) or Flush (it was stopped), then Close. None of them raises.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

class TAudioOutput {
 public:
  virtual ~TAudioOutput() = default;
  // Prepares the output for samples of this rate; false when it cannot.
  virtual bool Open(int sampleRate) = 0;
  // Hands the samples on. A sound output returns once the device took them,
  // so the caller runs at the pace of playback. False: a failure, nothing
  // more should be written.
  virtual bool Write(const int16_t *samples, size_t count) = 0;
  // Waits until everything written has been played.
  virtual void Drain() = 0;
  // Drops what was written and not yet played.
  virtual void Flush() = 0;
  // Ends the output; false when something written did not land (a file).
  virtual bool Close() = 0;
};

// The default sound output where there is one. Where no sound device can be
// opened, the samples are dropped at the pace they would play, so that word
// events still follow the speech in time.
std::unique_ptr<TAudioOutput> CreateDefaultAudioOutput();

// A RIFF WAV file (PCM, 16 bits, one channel) at path, written beside it and
// put in its place by Close, only when every byte landed: after a failure
// (a full disk) the old file stays whole. Open fails when the file cannot be
// made and for a FIFO, device or symbolic link at path (never written
// through); Write and Close fail when bytes did not land.
std::unique_ptr<TAudioOutput> CreateWavFileAudioOutput(const QString &path);

// Drops every sample. realTime: at the pace the samples would play;
// otherwise at once (synthesis as fast as it goes).
std::unique_ptr<TAudioOutput> CreateSilentAudioOutput(bool realTime);
