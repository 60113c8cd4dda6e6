// Reading aloud with word highlighting: the speech's state machine over the
// speech engine, its event queue, and the page reader.
#include "reader/uText2Speech.h"

#include <algorithm>

namespace {

// Speaks text through the engine and brings its events back to the owner's thread. Speak numbers
// each speech, the engine's callback puts numbered events into FEvents through Queue, and
// ProcessEvents drains them into state changes and SpokenWord calls. TWeb2Speech adds the page: it
// strips line breaks before speaking and maps word positions back for the highlight. Init must
// succeed before Speak can, and FQueueLock guards what the two threads share.
const QString VoiceErrorText = QStringLiteral("Error creating voice comobject!");

}  // namespace

TText2Speech::TText2Speech() = default;

TText2Speech::~TText2Speech() {
  // The speech thread calls back into this object until it ends.
  FVoice.reset();
}

bool TText2Speech::Init(TNotify Notify) {
  if (!FInitialised) {
    if (!(FOpen ? FOpen() : TSpeechEngine::Open())) {
      FErrorText = VoiceErrorText;
      return false;
    }
    FVoice = std::make_unique<TSpeechEngine>();
    // Before the voice exists the setters only store their values, so they are called again here
    // to pass the stored rate and volume on.
    SetRate(FRate);
    SetVolume(FVolume);
    FInitialised = true;
  }
  if (Notify) {
    std::lock_guard<std::mutex> lock(FQueueLock);
    FNotify = std::move(Notify);
  }
  return true;
}

bool TText2Speech::Speak(const QString &Text, unsigned Flags) {
  if (!FVoice) {
    return false;
  }
  FText = Text;
  // The callback captures this number by value, so late events of an earlier speech can be told
  // apart. The queue is cleared before the engine starts; clearing it afterwards could lose the
  // first events of the new speech.
  const quint64 speech = ++FSpeech;
  {
    std::lock_guard<std::mutex> lock(FQueueLock);
    FEvents.clear();
  }
  const bool accepted = FVoice->Speak(Text, [this, speech](const TSpeechEvent &Event) { Queue(speech, Event); });
  if (accepted && (Flags & SPF_ASYNC) == 0) {
    FVoice->Wait();
  }
  FState = accepted ? ssSpeaking : ssIdle;
  Changed();
  return accepted;
}

void TText2Speech::Stop() {
  if (!FVoice || FState != ssSpeaking) {
    return;
  }
  FVoice->Stop();
  FState = ssStopped;
  Changed();
}

void TText2Speech::Pause() {
  if (FVoice && FState == ssSpeaking) {
    FVoice->Pause();
  }
}

void TText2Speech::Resume() {
  if (FVoice) {
    FVoice->Resume();
  }
}

bool TText2Speech::Paused() const {
  return FVoice && FVoice->Paused();
}

void TText2Speech::SetRate(int Value) {
  FRate = std::clamp(Value, 0, 100);
  if (FVoice) {
    // Multiplying first keeps the integer division useful: 45 * 20 / 100 is 9, giving -1. Values
    // from 45 to 49 all share that step, and 50 gives 0.
    FVoice->SetRate(FRate * 20 / 100 - 10);
  }
}

void TText2Speech::SetVolume(int Value) {
  FVolume = std::clamp(Value, 0, 100);
  if (FVoice) {
    FVoice->SetVolume(FVolume);
  }
}

bool TText2Speech::GetVoices(std::vector<TSpeechVoiceInfo> &List) {
  if (!Init()) {
    return false;
  }
  for (const TSpeechVoiceInfo &voice : TSpeechEngine::Voices()) {
    List.push_back(voice);
  }
  return true;
}

QString TText2Speech::GetVoiceAttribute(const TSpeechVoiceInfo *Voice, const QString &Name) {
  if (Voice == nullptr) {
    return QString();
  }
  auto is = [&Name](const char *attribute) { return Name.compare(QLatin1String(attribute), Qt::CaseInsensitive) == 0; };
  if (is("id")) {
    return Voice->Id;
  }
  if (is("Name")) {
    return Voice->Name;
  }
  if (is("Language")) {
    return Voice->Language;
  }
  if (is("Gender")) {
    static const char *const genders[] = {"", "Male", "Female", "Neutral"};
    return Voice->Gender >= 0 && Voice->Gender <= 3 ? QLatin1String(genders[Voice->Gender]) : QString();
  }
  if (is("Age")) {
    return Voice->Age > 0 ? QString::number(Voice->Age) : QString();
  }
  return QString();
}

void TText2Speech::ProcessEvents() {
  for (;;) {
    TSpeechEvent event;
    {
      // The lock covers taking one event and is released before the handlers run. A change handler
      // may call Speak, which takes the same non-recursive mutex and would otherwise deadlock.
      std::lock_guard<std::mutex> lock(FQueueLock);
      if (FEvents.empty()) {
        return;
      }
      const TQueued queued = FEvents.front();
      FEvents.pop_front();
      if (queued.Speech != FSpeech) {
        continue;
      }
      event = queued.Event;
    }
    if (event.Kind == TSpeechEvent::End) {
      if (FState != ssStopped) {
        FState = ssIdle;
        Changed();
      }
    } else {
      SpokenWord(event.Position, event.Length);
    }
  }
}

void TText2Speech::Queue(quint64 Speech, const TSpeechEvent &Event) {
  TNotify notify;
  {
    std::lock_guard<std::mutex> lock(FQueueLock);
    FEvents.push_back(TQueued{Speech, Event});
    notify = FNotify;
  }
  // Called on a copy and outside the lock, so a notification that leads straight to ProcessEvents
  // does not block on the queue.
  if (notify) {
    notify();
  }
}

void TText2Speech::Changed() {
  if (FOnChange) {
    FOnChange(*this);
  }
}

TWeb2Speech::TWeb2Speech() = default;

TWeb2Speech::~TWeb2Speech() = default;

bool TWeb2Speech::SpeakText(const QString &Text, unsigned Flags) {
  auto isBreak = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'); };
  FReadText.clear();
  FBlanks.clear();
  QString spoken;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (!isBreak(Text[i])) {
      FReadText += Text[i];
      spoken += Text[i];
    } else if (i == 0 || !isBreak(Text[i - 1])) {
      // Records the blank's index in the spoken text, in ascending order. "ab\r\ncd" is spoken as
      // "ab cd", with FReadText "abcd" and FBlanks holding 2.
      FBlanks.push_back(int(spoken.size()));
      spoken += QLatin1Char(' ');
    }
  }
  return Speak(spoken, Flags);
}

bool TWeb2Speech::SpeakElement(QObject *Browser, std::unique_ptr<TSpeechPage> Element, unsigned Flags) {
  return SpeakFrom(Browser, std::move(Element), Flags);
}

bool TWeb2Speech::SpeakPage(QObject *Browser, std::unique_ptr<TSpeechPage> Page, unsigned Flags) {
  return SpeakFrom(Browser, std::move(Page), Flags);
}

bool TWeb2Speech::SpeakFrom(QObject *Browser, std::unique_ptr<TSpeechPage> Page, unsigned Flags) {
  QString text;
  if (!Page || !Page->ReadText(text)) {
    return false;
  }
  FBrowser = Browser;
  FPage = std::move(Page);
  return SpeakText(text, Flags);
}

void TWeb2Speech::ProcessEvents() {
  if (FBrowser.isNull()) {
    Stop();
    return;
  }
  TText2Speech::ProcessEvents();
}

const std::vector<TSpeechVoiceInfo> &TWeb2Speech::GetVoices() {
  FVoiceList.clear();
  TText2Speech::GetVoices(FVoiceList);
  return FVoiceList;
}

void TWeb2Speech::SpokenWord(int Position, int Length) {
  if (!FPage || FBrowser.isNull()) {
    return;
  }
  // Spoken positions to positions of the read text: less the blanks before.
  auto read = [this](int spoken) {
    // lower_bound counts the blanks strictly before the position, which relies on FBlanks being
    // sorted. For "ab cd", the word at 3 with length 2 maps to start 2 and end 4, "cd" in "abcd".
    // A range covering just the blank maps to length 0 and is not highlighted.
    return spoken - int(std::lower_bound(FBlanks.begin(), FBlanks.end(), spoken) - FBlanks.begin());
  };
  const int start = read(Position);
  const int length = read(Position + Length) - start;
  if (length > 0) {
    FPage->Highlight(start, length, FReadText.mid(start, length));
  }
}
