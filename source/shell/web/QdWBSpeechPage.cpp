// The page that the speech reads (see QdWBSpeechPage.h).
#include "shell/web/QdWBSpeechPage.h"

#include <QJsonObject>

// Gives the speech the text handed over at construction and turns each word the voice reaches into
// a highlight call on the page's session. The session is held weakly: ReadText and Highlight lock
// it first and do nothing once it has gone.
TQdWBSpeechPage::TQdWBSpeechPage(std::shared_ptr<TQdPageSession> Session, QString FrameKey,
                                 std::shared_ptr<TQdPageObject> Element, QString Text)
    : FSession(Session), FFrameKey(std::move(FrameKey)), FElement(std::move(Element)), FText(std::move(Text)) {}

bool TQdWBSpeechPage::ReadText(QString &Text) {
  const auto session = FSession.lock();
  if (!session || !session->Alive()) {
    return false;
  }
  Text = FText;
  return true;
}

QJsonObject TQdWBSpeechPage::HighlightOp(const QString &FrameKey, qint64 ElementId, int Position, const QString &Word) {
  return QJsonObject{{QStringLiteral("op"), QStringLiteral("highlight")},
                     {QStringLiteral("f"), FrameKey},
                     {QStringLiteral("i"), static_cast<double>(ElementId)},
                     {QStringLiteral("p"), Position},
                     {QStringLiteral("w"), Word}};
}

void TQdWBSpeechPage::Highlight(int Position, int Length, const QString &Word) {
  Q_UNUSED(Length);
  const auto session = FSession.lock();
  if (!session || !session->Alive() || Word.isEmpty()) {
    return;
  }
  ++FQueued;
  // Id 0 means that no element was given and the frame's body is read. The key "highlight" is the
  // same for each word, so a newer one can take the place of one still queued; the empty TCallDone
  // asks for no answer.
  session->QueueOp(HighlightOp(FFrameKey, FElement ? FElement->Id() : 0, Position, Word), TPageObject::TCallDone(),
                   QStringLiteral("highlight"));
}
