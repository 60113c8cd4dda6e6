// The page that the speech reads, in a browser control (TSpeechPage of the
// reader): the text that the page's script read (the visible text of an
// element, or of the body) and the highlighter of the frames' scripts.
// Each word the voice reaches becomes a call of the highlighter through the
// page queue; a highlight the page has not run yet gives way to the newest,
// so a slow page shows the current word, never a backlog. Main thread.
#pragma once

#include <QString>
#include <memory>

#include "reader/uText2Speech.h"
#include "shell/web/QdWebObjects.h"

class TQdWBSpeechPage : public TSpeechPage {
 public:
  // Element: the element being read (its page object, which stays
  // registered while it is read), or null for the body of FrameKey's
  // document.
  TQdWBSpeechPage(std::shared_ptr<TQdPageSession> Session, QString FrameKey, std::shared_ptr<TQdPageObject> Element,
                  QString Text);

  // The text as it was read; false once the page has gone.
  bool ReadText(QString &Text) override;
  void Highlight(int Position, int Length, const QString &Word) override;

  // The highlighter's operation for a word (the wire form).
  static QJsonObject HighlightOp(const QString &FrameKey, qint64 ElementId, int Position, const QString &Word);
  int HighlightsQueued() const { return FQueued; }

 private:
  std::weak_ptr<TQdPageSession> FSession;
  QString FFrameKey;
  std::shared_ptr<TQdPageObject> FElement;
  QString FText;
  int FQueued = 0;
};
