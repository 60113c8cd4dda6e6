// The speech engine: the installed voices and one speaking voice that turns
// text into sound on a thread of its own, reporting each word as its sound
// is handed to the output. Backed by eSpeak NG.
//
// The synthesizer is one per process: voices of several TSpeechEngine
// objects take turns, a later speech waiting until the earlier one ended.
// Every TSpeechEngine method is called from one thread, the owner's; the
// event sink and the audio output run on the speech thread.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/uAudioOutput.h"

// One installed voice.
struct TSpeechVoiceInfo {
  QString Id;        // the voice file, for example "sit/cmn"; what SetVoice takes
  QString Name;      // for example "Chinese (Mandarin, latin as English)"
  QString Language;  // the first language it speaks, for example "cmn"
  int Gender = 0;    // 0 not given, 1 male, 2 female, 3 neutral
  int Age = 0;       // 0 not given
};

// What a speech reports, in the order of its sound.
struct TSpeechEvent {
  enum TKind { Word, End };
  TKind Kind = End;
  int Position = 0;  // Word: first UTF-16 unit of the word in the spoken text
  int Length = 0;    // Word: its length in UTF-16 units (at least 1)
};

// Maps a range of code points (0-based start, count) of text to UTF-16
// units. A surrogate pair is one code point and so is a lone surrogate. The
// range is cut to the text; false when nothing of it is left.
bool CodePointRangeToUtf16(const QString &text, int start, int count, int *position, int *length);

class TSpeechEngine {
 public:
  // Called on the speech thread; must not block for long. Every speech ends
  // with one End event, spoken to the end or stopped.
  using TEventSink = std::function<void(const TSpeechEvent &)>;
  using TOutputFactory = std::function<std::unique_ptr<TAudioOutput>()>;

  // Opens the synthesizer (its data) for the process; false with the reason
  // in *error when it cannot. A failed open is tried again on the next call.
  // Thread-safe.
  static bool Open(QString *error = nullptr);
  // The installed voices, in the synthesizer's order; empty before Open.
  static std::vector<TSpeechVoiceInfo> Voices();
  // The voice of the system language (a Chinese voice on a Chinese system),
  // else the first voice; empty when there is none.
  static QString DefaultVoiceId();

  // Open must have succeeded. Starts with the default voice, rate 0,
  // volume 100 and the default output.
  TSpeechEngine();
  // Stops the speech and waits for its thread.
  ~TSpeechEngine();
  TSpeechEngine(const TSpeechEngine &) = delete;
  TSpeechEngine &operator=(const TSpeechEngine &) = delete;

  // Selects an installed voice by its id (ignoring case) for the next
  // speech; false, keeping the voice, for an unknown id.
  bool SetVoice(const QString &id);
  QString Voice() const { return FVoice; }
  // Speed from -10 (a third of normal) through 0 (normal) to 10 (three times
  // normal), cut to that range; for the next speech.
  void SetRate(int rate);
  int Rate() const { return FRate; }
  // Loudness 0 (silent) to 100 (full), cut to that range; at once.
  void SetVolume(int volume);
  int Volume() const { return FVolume; }
  // Where the next speeches go; an empty factory restores the default output.
  void SetOutput(TOutputFactory factory);

  // Starts speaking text on the speech thread, ending any speech before it
  // (whose remaining events and End still reach its own sink). Returns at
  // once; false only when the speech thread cannot start.
  bool Speak(const QString &text, TEventSink sink);
  // Holds the speech before its next sound; Resume goes on from there. A
  // speech that ends or a new Speak clears the hold.
  void Pause();
  void Resume();
  bool Paused() const;
  // Ends the speech at its next sound and drops what the output still holds.
  // Returns at once; the End event follows on the speech thread.
  void Stop();
  // Waits until the speech thread has delivered End (never while paused).
  void Wait();

  // One speech's state, shared with its thread (defined in the .cpp).
  struct TJob;

 private:
  QString FVoice;
  int FRate = 0;
  int FVolume = 100;
  TOutputFactory FOutput;
  std::shared_ptr<TJob> FJob;
  std::thread FThread;
};
