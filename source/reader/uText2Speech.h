// Reading aloud. TText2Speech speaks texts through one voice of the speech
// engine, with a state and a change event; TWeb2Speech reads a page of the
// browser or one element of it and moves a highlight from word to word.
//
// Both live on their owner's thread (the main window's), and so do every
// call and every callback below except the notification: the speech runs on
// the engine's thread, which calls the notification given to Init whenever an
// event waits; the owner answers it by calling ProcessEvents on its own thread
// (the main window posts itself an event for that).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/uSpeechEngine.h"

// The speak flags that are honoured, as the system speech interface numbers
// them. Without SPF_ASYNC, Speak returns when the speech has ended. A new
// speech always ends the one before it, as if SPF_PURGEBEFORESPEAK were set.
constexpr unsigned SPF_ASYNC = 1;
constexpr unsigned SPF_PURGEBEFORESPEAK = 2;

// The state of a speech, as pages see it.
enum TSpeechState { ssIdle = 0, ssSpeaking = 1, ssStopped = 2 };

class TText2Speech {
 public:
  // Called on the speech thread; it must only hand the work over.
  using TNotify = std::function<void()>;
  // Called on every speak and stop, and when a speech that was not stopped
  // ends. An exception from it reaches the caller of Speak, Stop or
  // ProcessEvents with the state already changed; events not yet processed
  // stay queued.
  using TChangeEvent = std::function<void(TText2Speech &Sender)>;

  static constexpr int DefaultRate = 45;
  static constexpr int DefaultVolume = 50;

  TText2Speech();
  // Stops the speech and waits for the speech thread.
  virtual ~TText2Speech();
  TText2Speech(const TText2Speech &) = delete;
  TText2Speech &operator=(const TText2Speech &) = delete;

  // Creates the voice (once) with the stored rate and volume. Notify, when
  // given, becomes the notification (later calls only replace it). False,
  // with "Error creating voice comobject!" as the error text, when the speech
  // engine cannot be opened.
  bool Init(TNotify Notify = {});
  // What Init opens the engine with (TSpeechEngine::Open when empty); tests
  // give one that fails, as an engine without its data does.
  using TOpen = std::function<bool()>;
  void SetOpen(TOpen Open) { FOpen = std::move(Open); }
  // Keeps Text and speaks it; the state becomes ssSpeaking when the voice
  // took it, else ssIdle, and the change event fires. False without a voice.
  bool Speak(const QString &Text, unsigned Flags);
  // Ends a speech that is speaking: the state becomes ssStopped and the
  // change event fires. Nothing otherwise.
  void Stop();
  // Holds a speech at its next sound and goes on from there; the state stays
  // ssSpeaking and no change event fires.
  void Pause();
  void Resume();
  bool Paused() const;
  // 0 to 100, cut to that range and stored; applied to the voice when there
  // is one (Init applies the stored values). The voice's rate is
  // Rate * 20 / 100 - 10: 0 gives -10, 45 gives -1, 50 gives 0, 100 gives 10.
  void SetRate(int Value);
  int GetRate() const { return FRate; }
  void SetVolume(int Value);
  int GetVolume() const { return FVolume; }
  // Appends the installed voices to List; false when Init fails.
  bool GetVoices(std::vector<TSpeechVoiceInfo> &List);
  // "id" (any case) gives the voice's id; "Name", "Language", "Gender"
  // ("Male", "Female", "Neutral") and "Age" (any case) its attributes; any
  // other name, an attribute the voice does not give, or no voice, an empty
  // text.
  static QString GetVoiceAttribute(const TSpeechVoiceInfo *Voice, const QString &Name);
  // Takes the waiting events of the current speech one at a time: a word
  // goes to SpokenWord, the end makes the state ssIdle (unless it is
  // ssStopped) and fires the change event. Events of earlier speeches are
  // dropped.
  virtual void ProcessEvents();

  int State() const { return FState; }
  const QString &ErrorText() const { return FErrorText; }
  // The voice; nullptr before Init succeeded. Its voice and output may be
  // chosen through it.
  TSpeechEngine *Voice() const { return FVoice.get(); }
  // The text being spoken.
  const QString &Text() const { return FText; }
  const TChangeEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TChangeEvent Handler) { FOnChange = std::move(Handler); }

 protected:
  // The voice reached the word at Position (UTF-16 units of Text()) of
  // Length units.
  virtual void SpokenWord(int Position, int Length) {}

 private:
  struct TQueued {
    quint64 Speech;
    TSpeechEvent Event;
  };
  void Queue(quint64 Speech, const TSpeechEvent &Event);
  void Changed();

  QString FErrorText;
  TOpen FOpen;
  int FRate = DefaultRate;
  int FVolume = DefaultVolume;
  bool FInitialised = false;
  int FState = ssIdle;
  TChangeEvent FOnChange;
  std::unique_ptr<TSpeechEngine> FVoice;
  QString FText;
  quint64 FSpeech = 0;  // number of the current speech

  std::mutex FQueueLock;  // guards FEvents and FNotify
  std::deque<TQueued> FEvents;
  TNotify FNotify;
};

// The page being read, as the shell gives it: the body of a browser's
// document or one element of it. Used on the owner's thread only.
class TSpeechPage {
 public:
  virtual ~TSpeechPage() = default;
  // Its inner text; false when it cannot be read.
  virtual bool ReadText(QString &Text) = 0;
  // Shows the word the voice reached: the characters [Position, Position +
  // Length) of the inner text with every CR, LF and TAB removed (Word, as
  // they were when it was read). The page looks for Word from Position on (within
  // Position characters, at least one) so that a page that changed since
  // still shows the right place, scrolls it into view at the top and
  // selects it; when it is not there, nothing is highlighted. Failures stay
  // in the page.
  virtual void Highlight(int Position, int Length, const QString &Word) = 0;
};

class TWeb2Speech : public TText2Speech {
 public:
  TWeb2Speech();
  ~TWeb2Speech() override;

  // Speaks Text with every CR, LF and TAB removed; the voice hears a blank
  // where a run of them was, so that two lines are not read as one word.
  // Word positions count in PageText(). The page and browser being read stay
  // as they were.
  bool SpeakText(const QString &Text, unsigned Flags);
  // The text of the last SpeakText without CR, LF and TAB.
  const QString &PageText() const { return FReadText; }
  // Reads Element's text: false, with nothing changed, when it cannot be
  // read; otherwise Browser and Element are remembered and the text spoken.
  bool SpeakElement(QObject *Browser, std::unique_ptr<TSpeechPage> Element, unsigned Flags);
  // The same for the body of Browser's page.
  bool SpeakPage(QObject *Browser, std::unique_ptr<TSpeechPage> Page, unsigned Flags);
  // Without a remembered browser (none was read, or it was destroyed) the
  // speech is stopped and nothing else happens, so a speech started with
  // SpeakText alone ends at the first event. Otherwise as TText2Speech,
  // each word highlighted in the page.
  void ProcessEvents() override;
  // Empties the voice list and fills it again; empty when Init fails.
  using TText2Speech::GetVoices;
  const std::vector<TSpeechVoiceInfo> &GetVoices();
  // The browser being read; nullptr when none (or it was destroyed).
  QObject *Browser() const { return FBrowser.data(); }

 protected:
  void SpokenWord(int Position, int Length) override;

 private:
  bool SpeakFrom(QObject *Browser, std::unique_ptr<TSpeechPage> Page, unsigned Flags);

  std::vector<TSpeechVoiceInfo> FVoiceList;
  QString FReadText;
  std::vector<int> FBlanks;  // where the spoken text has a blank that FReadText has not
  QPointer<QObject> FBrowser;
  std::unique_ptr<TSpeechPage> FPage;
};
