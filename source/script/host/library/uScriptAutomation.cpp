// createobject's stand-ins (uScriptAutomation.h): an XML HTTP request over
// the request core (uXmlHttpCore.h) and an XML document over the engine's
// XML tree, as late-bound objects with members looked up by name without
// regard to case.
#include "script/host/library/uScriptAutomation.h"

#include <QBuffer>
#include <QHash>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

#include "common/uHttpThread.h"
#include "platform/uPath.h"
#include "script/engine/fs_iautomation.h"
#include "script/engine/fs_idisp.h"
#include "script/engine/fs_xml.h"
#include "script/host/library/uXmlHttpCore.h"
#include "script/host/thread/uExecutionLock.h"

namespace {

// Members by upper-case name; the id is the position in the table.
class TAutomationObject : public TDispatchObject {
 public:
  using TMember = std::function<Variant(TInvokeKind kind, const TVariantList &args)>;

  // Both sides are put in upper case, so "readystate" and "readyState" give the same id. An
  // unknown name gives -1, which Invoke rejects.
  int GetIDOfName(const QString &name) override {
    const auto it = FIds.constFind(name.toUpper());
    return it == FIds.constEnd() ? -1 : *it;
  }
  Variant Invoke(int id, TInvokeKind kind, const TVariantList &args) override {
    // Ids come from the caller, so the range is checked before the table is indexed; this also
    // catches the -1 of an unknown name.
    if (id < 0 || id >= static_cast<int>(FMembers.size())) {
      throw EfsOleCallError(fsOleCodes::MemberNotFound);
    }
    return FMembers[static_cast<size_t>(id)](kind, args);
  }

 protected:
  size_t MemberCount() const { return FMembers.size(); }
  // The id is the table size before the push, so the first member gets 0; the name must be entered
  // before the member is appended. Adding a name twice would point it at the newer member and
  // leave the older one reachable only by id.
  void Add(const char *name, TMember member) {
    FIds.insert(QString::fromLatin1(name).toUpper(), static_cast<int>(FMembers.size()));
    FMembers.push_back(std::move(member));
  }
  // A member that is read, never assigned.
  void AddReader(const char *name, std::function<Variant(const TVariantList &args)> read) {
    Add(name, [read = std::move(read)](TInvokeKind kind, const TVariantList &args) {
      // Only an assignment is refused. A property read and a method call both reach the reader, so
      // a member works in either form.
      if (kind == ikPropertyPut) {
        throw EfsOleCallError(fsOleCodes::MemberNotFound);
      }
      return read(args);
    });
  }
  // A missing, empty or null argument becomes an empty text, so members using this cannot tell an
  // omitted argument from an empty one.
  static QString Arg(const TVariantList &args, int i) {
    return i < args.size() && !args[i].IsEmptyOrNull() ? VarToStr(args[i]) : QString();
  }
  // The error a failed call gives the script: its source and description.
  [[noreturn]] void Fail(const QString &description) const {
    // Being noreturn, this lets a function with a result, such as Guard, end in a call to it
    // without returning a value.
    throw EfsOleCallError(fsOleCodes::ExceptionOccurred, TypeName(), description);
  }

 private:
  // Holds indexes into FMembers. Both grow together in Add and nothing is removed, so an id a
  // caller has looked up stays good.
  QHash<QString, int> FIds;
  std::vector<TMember> FMembers;
};

// ---- the XML HTTP request ----

class TXmlHttpRequest : public TAutomationObject {
 public:
  // The members capture this, so the object must stay where it was built; a copy's members would
  // still act on the original.
  explicit TXmlHttpRequest(QString className) : FClassName(std::move(className)) {
    Add("open", [this](TInvokeKind, const TVariantList &args) {
      // Only the method and the URL are read. Further arguments, such as the async flag scripts
      // usually pass third, have no effect.
      Guard([&] { FCore.Open(Arg(args, 0), Arg(args, 1)); });
      return Variant::NullValue();
    });
    Add("setRequestHeader", [this](TInvokeKind, const TVariantList &args) {
      Guard([&] { FCore.SetRequestHeader(Arg(args, 0), Arg(args, 1)); });
      return Variant::NullValue();
    });
    Add("send", [this](TInvokeKind, const TVariantList &args) {
      // The body goes out as UTF-8; without an argument it is empty.
      Guard([&] { Send(Arg(args, 0).toUtf8()); });
      return Variant::NullValue();
    });
    // Must stand directly before the Add of abort, as the count is the id the next member gets:
    // open is 0, setRequestHeader 1 and send 2, so abort is 3. Invoke relies on it to let abort
    // through during a send.
    FAbortId = static_cast<int>(MemberCount());
    Add("abort", [this](TInvokeKind, const TVariantList &) {
      // True only when abort comes in while Send is waiting without the execution lock; the
      // request is then still in use by that send.
      if (FSending) {
        FCore.Disconnect();  // the send fails and stays in state 1
      } else {
        FCore.Abort();
      }
      return Variant::NullValue();
    });
    AddReader("readyState", [this](const TVariantList &) { return Variant(FCore.ReadyState()); });
    AddReader("status", [this](const TVariantList &) { return Guard([&] { return Variant(FCore.Status()); }); });
    AddReader("statusText",
              [this](const TVariantList &) { return Guard([&] { return Variant(FCore.StatusText()); }); });
    AddReader("responseText",
              [this](const TVariantList &) { return Guard([&] { return Variant(FCore.ResponseText()); }); });
    AddReader("getResponseHeader", [this](const TVariantList &args) {
      return Guard([&] { return Variant(FCore.ResponseHeader(Arg(args, 0))); });
    });
    AddReader("getAllResponseHeaders",
              [this](const TVariantList &) { return Guard([&] { return Variant(FCore.AllResponseHeaders()); }); });
  }
  QString TypeName() const override { return FClassName; }
  // While a send waits, the thread's script may run elsewhere (a callback,
  // a read of its variables): such a call may only abort the send.
  Variant Invoke(int id, TInvokeKind kind, const TVariantList &args) override {
    // Even readyState is refused here, so a script cannot poll the progress of a send.
    if (FSending && id != FAbortId) {
      Fail(QStringLiteral("the request is being sent"));
    }
    return TAutomationObject::Invoke(id, kind, args);
  }

 private:
  // The send waits for the network with the thread's execution lock let go,
  // and ends once the thread it runs on is stopped.
  void Send(const QByteArray &body) {
    // Comes before any state is changed, so a failure here leaves the object usable and the lock
    // held.
    FCore.CheckSend();
    // The flag belongs to the current thread, so it has to be fetched on the thread that runs the
    // send.
    FCore.SetStopFlag(THttpThread::CurrentStopFlag());
    // Resets the object on every way out, an exception included. Without it, one failed send would
    // leave the object refusing everything but abort.
    struct TSending {
      TXmlHttpRequest &Request;
      ~TSending() {
        Request.FSending = false;
        Request.FCore.SetStopFlag(nullptr);
      }
    } sending{*this};
    // Set while the execution lock is still held, so a call that gets in once the lock is let go
    // already finds the object busy.
    FSending = true;
    // Declared after sending and so destroyed before it: the lock is held again by the time
    // FSending is cleared. Swapping the two would open a gap in which another call could enter too
    // early.
    TBlockingScope released;
    FCore.Send(body);
  }

  // The core's failures reach the script as this object's errors.
  template <typename F>
  auto Guard(F work) -> decltype(work()) {
    try {
      return work();
    } catch (const EfsOleCallError &) {
      // Already in the form the script gets, so it passes unchanged; the handler below would
      // replace its code and source.
      throw;
    } catch (const Exception &e) {
      Fail(e.Message());
    }
  }

  QString FClassName;
  TXmlHttpCore FCore;
  int FAbortId = -1;
  // Written by Send, and read by Invoke and abort, which may run while that send is still waiting.
  std::atomic<bool> FSending{false};
};

// ---- the XML document ----

using TXmlTree = std::shared_ptr<TfsXMLDocument>;

QString ItemXml(const TfsXMLItem *item) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    // The inner block ends the writer before the buffer is read, so output it may hold back until
    // its destructor is included.
    TfsXMLWriter writer(&buffer);
    writer.WriteTree(item);
  }
  return QString::fromUtf8(buffer.data()).trimmed();
}

// The elements a path reaches from start (document: the tree's root is the
// document element, reached by the first step of an absolute path).
void SelectPath(const TXmlTree &tree, const TfsXMLItem *start, QString path, std::vector<const TfsXMLItem *> &found) {
  path = path.trimmed();
  bool anyDepth = false;
  std::vector<const TfsXMLItem *> current;
  // Has to be tested before the single "/", which such a path also starts with.
  if (path.startsWith(QLatin1String("//"))) {
    anyDepth = true;
    path = path.mid(2);
    current.push_back(nullptr);  // above the document element
  } else if (path.startsWith(QLatin1Char('/')) || start == nullptr) {
    // From the document, "a/b" and "/a/b" mean the same: both start above the document element, so
    // the first step has to match that element itself.
    path = path.mid(path.startsWith(QLatin1Char('/')) ? 1 : 0);
    current.push_back(nullptr);
  } else {
    current.push_back(start);
  }
  const TfsXMLItem *root = tree->Root();
  const auto matches = [](const TfsXMLItem *item, const QString &step) {
    // Element names are compared with regard to case, unlike the member names of the automation
    // objects.
    return step == QLatin1String("*") || item->Name().compare(step, Qt::CaseSensitive) == 0;
  };
  // The children of an item; the document element is the only child of
  // the document (nullptr).
  const auto children = [root](const TfsXMLItem *item) {
    std::vector<const TfsXMLItem *> list;
    if (!item) {
      list.push_back(root);
    } else {
      for (int i = 0; i < item->Count(); ++i) {
        list.push_back(item->Items(i));
      }
    }
    return list;
  };
  // Empty parts are dropped, so "a//b" is read as "a/b"; any depth works only at the start of a
  // path. A path without steps leaves the starting point as the result.
  const QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (int s = 0; s < steps.size(); ++s) {
    const QString step = steps[s].trimmed();
    std::vector<const TfsXMLItem *> next;
    for (const TfsXMLItem *item : current) {
      if (step == QLatin1String(".")) {
        next.push_back(item);
      } else if (step == QLatin1String("..")) {
        // Going up from the document element, or from the document, reaches nothing.
        if (item && item != root) {
          next.push_back(item->Parent());
        }
      } else if (s == 0 && anyDepth) {
        // Walks the whole tree with a stack of its own instead of recursion. Children are pushed
        // last to first, so the first is popped first: for a with children b and c, the order is
        // a, b, c. The walk also goes below a match, so nested matches are found.
        std::vector<const TfsXMLItem *> stack = children(item);
        std::reverse(stack.begin(), stack.end());
        while (!stack.empty()) {  // document order
          const TfsXMLItem *node = stack.back();
          stack.pop_back();
          if (matches(node, step)) {
            next.push_back(node);
          }
          for (int i = node->Count() - 1; i >= 0; --i) {
            stack.push_back(node->Items(i));
          }
        }
      } else {
        for (const TfsXMLItem *child : children(item)) {
          if (matches(child, step)) {
            next.push_back(child);
          }
        }
      }
    }
    current = std::move(next);
  }
  for (const TfsXMLItem *item : current) {
    if (item && std::find(found.begin(), found.end(), item) == found.end()) {
      found.push_back(item);
    }
  }
}

class TXmlNodeList;

// An element of a tree; holds the tree, so that a reload of the document
// leaves it valid.
class TXmlNode : public TAutomationObject {
 public:
  TXmlNode(TXmlTree tree, const TfsXMLItem *item) : FTree(std::move(tree)), FItem(item) {
    AddReader("nodeName", [this](const TVariantList &) { return Variant(FItem->Name()); });
    AddReader("tagName", [this](const TVariantList &) { return Variant(FItem->Name()); });
    AddReader("text", [this](const TVariantList &) { return Variant(FItem->Prop(QStringLiteral("_text"))); });
    AddReader("xml", [this](const TVariantList &) { return Variant(ItemXml(FItem)); });
    AddReader("getAttribute", [this](const TVariantList &args) {
      const QString name = Arg(args, 0);
      // "_text" is the property the text member reads, not an attribute of the source, so asking
      // for it gives an empty text, as an empty name does.
      return Variant(name.isEmpty() || name == QLatin1String("_text") ? QString() : FItem->Prop(name));
    });
    AddReader("parentNode", [this](const TVariantList &) {
      // The document element reports no parent; the document object is not reachable from its
      // nodes.
      return FItem == FTree->Root() || !FItem->Parent() ? Variant::NullValue() : NodeValue(FTree, FItem->Parent());
    });
    AddReader("childNodes", [this](const TVariantList &) { return Select(QStringLiteral("*"), false); });
    AddReader("selectSingleNode", [this](const TVariantList &args) { return Select(Arg(args, 0), true); });
    AddReader("selectNodes", [this](const TVariantList &args) { return Select(Arg(args, 0), false); });
  }
  QString TypeName() const override { return QStringLiteral("IXMLDOMElement"); }
  // Makes a new object on each call, so two reads of the same element give two distinct objects
  // over one item.
  static Variant NodeValue(const TXmlTree &tree, const TfsXMLItem *item) {
    return Variant(TDispatchRef(std::make_shared<TXmlNode>(tree, item)));
  }
  // Defined further down, since it goes through SelectValue, which needs the complete
  // TXmlNodeList.
  Variant Select(const QString &path, bool single) const;

 private:
  TXmlTree FTree;
  // Owned by the tree, so it must belong to FTree, whose shared ownership keeps the pointer valid.
  const TfsXMLItem *FItem;
};

class TXmlNodeList : public TAutomationObject {
 public:
  // The list is a fixed result of one search; it holds the tree because its items are plain
  // pointers into it.
  TXmlNodeList(TXmlTree tree, std::vector<const TfsXMLItem *> items)
      : FTree(std::move(tree)), FItems(std::move(items)) {
    AddReader("length", [this](const TVariantList &) { return Variant(static_cast<int>(FItems.size())); });
    AddReader("item", [this](const TVariantList &args) {
      // Indexes start at 0: with a length of 3, 0 to 2 give nodes. Everything else, a missing
      // index included, gives null and not an error.
      const int i = args.isEmpty() ? -1 : args[0].ToInt();
      if (i < 0 || i >= static_cast<int>(FItems.size())) {
        return Variant::NullValue();
      }
      return TXmlNode::NodeValue(FTree, FItems[static_cast<size_t>(i)]);
    });
  }
  QString TypeName() const override { return QStringLiteral("IXMLDOMNodeList"); }

 private:
  TXmlTree FTree;
  std::vector<const TfsXMLItem *> FItems;
};

Variant SelectValue(const TXmlTree &tree, const TfsXMLItem *start, const QString &path, bool single) {
  std::vector<const TfsXMLItem *> found;
  // A root without a name marks an empty document. Without this test the path "*" would return
  // that nameless root as an element.
  if (tree && !tree->Root()->Name().isEmpty()) {
    SelectPath(tree, start, path, found);
  }
  // A single search still collects every match and then takes the first. Finding nothing gives
  // null, whereas the list form gives a list of length 0.
  if (single) {
    return found.empty() ? Variant::NullValue() : TXmlNode::NodeValue(tree, found.front());
  }
  return Variant(TDispatchRef(std::make_shared<TXmlNodeList>(tree, std::move(found))));
}

Variant TXmlNode::Select(const QString &path, bool single) const {
  return SelectValue(FTree, FItem, path, single);
}

class TXmlDocument : public TAutomationObject {
 public:
  // Starts with an empty tree, and Load puts in another one even on failure, so the members can
  // use FTree without a null check.
  explicit TXmlDocument(QString className)
      : FClassName(std::move(className)), FTree(std::make_shared<TfsXMLDocument>()) {
    Add("loadXML", [this](TInvokeKind, const TVariantList &args) {
      QByteArray bytes = Arg(args, 0).toUtf8();
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      // The buffer is captured by reference, which holds because Load runs the function before it
      // returns.
      return Variant(Load([&](TfsXMLDocument &tree) { tree.LoadFromStream(&buffer); }));
    });
    Add("load", [this](TInvokeKind, const TVariantList &args) {
      const QString file = Arg(args, 0);
      // The path is resolved inside the function given to Load, so an Exception from that also
      // ends as false with a parseError.
      return Variant(Load([&](TfsXMLDocument &tree) { tree.LoadFromFile(Path::Resolve(file)); }));
    });
    // Loads are synchronous whatever async says.
    Add("async", [this](TInvokeKind kind, const TVariantList &args) {
      if (kind == ikPropertyPut) {
        // The assigned value is taken from the end of the arguments; an assignment without one
        // counts as false.
        FAsync = !args.isEmpty() && args.last().ToBool();
        return Variant::NullValue();
      }
      return Variant(FAsync);
    });
    AddReader("xml", [this](const TVariantList &) {
      return Variant(FTree->Root()->Name().isEmpty() ? QString() : ItemXml(FTree->Root()));
    });
    AddReader("documentElement", [this](const TVariantList &) {
      return FTree->Root()->Name().isEmpty() ? Variant::NullValue() : TXmlNode::NodeValue(FTree, FTree->Root());
    });
    // A plain text and not an object with members; it is empty before the first load and after a
    // successful one.
    AddReader("parseError", [this](const TVariantList &) { return Variant(FParseError); });
    AddReader("selectSingleNode",
              [this](const TVariantList &args) { return SelectValue(FTree, nullptr, Arg(args, 0), true); });
    AddReader("selectNodes",
              [this](const TVariantList &args) { return SelectValue(FTree, nullptr, Arg(args, 0), false); });
  }
  QString TypeName() const override { return FClassName; }

 private:
  // A load reads into a fresh tree, so that nodes of the old one stay
  // valid; a text that does not parse leaves the document empty.
  bool Load(const std::function<void(TfsXMLDocument &)> &read) {
    auto tree = std::make_shared<TfsXMLDocument>();
    FParseError.clear();
    try {
      read(*tree);
    } catch (const Exception &e) {
      FParseError = e.Message();
      FTree = std::make_shared<TfsXMLDocument>();
      return false;
    }
    // Reading can succeed without yielding an element; that counts as a failed load too, so true
    // means there is a document element.
    if (tree->Root()->Name().isEmpty()) {
      FParseError = QStringLiteral("the text holds no element");
      FTree = std::make_shared<TfsXMLDocument>();
      return false;
    }
    // Only the document's own reference changes; nodes and lists made earlier still share the old
    // tree.
    FTree = std::move(tree);
    return true;
  }

  QString FClassName;
  TXmlTree FTree;
  QString FParseError;
  // Only remembered, so that a script reads back what it assigned.
  bool FAsync = true;
};

// All names make the same kind of object; the name only decides what TypeName, and so the source
// of an error, reports.
const char *const kHttpClasses[] = {
    "Microsoft.XMLHTTP",    "MSXML2.XMLHTTP",           "MSXML2.XMLHTTP.3.0",       "MSXML2.XMLHTTP.6.0",
    "MSXML2.ServerXMLHTTP", "MSXML2.ServerXMLHTTP.3.0", "MSXML2.ServerXMLHTTP.6.0", "WinHttp.WinHttpRequest.5.1",
};
const char *const kDocumentClasses[] = {
    "Microsoft.XMLDOM",       "MSXML.DOMDocument",      "MSXML2.DOMDocument",
    "MSXML2.DOMDocument.3.0", "MSXML2.DOMDocument.6.0", "MSXML2.FreeThreadedDOMDocument",
};

}  // namespace

void RegisterScriptAutomationClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char *name : kHttpClasses) {
      const QString className = QLatin1String(name);
      // The name is captured by value, as the factory runs long after the loop variable is gone.
      // Each call makes a separate object with its own state.
      fsRegisterAutomationClass(className, [className] { return std::make_shared<TXmlHttpRequest>(className); });
    }
    for (const char *name : kDocumentClasses) {
      const QString className = QLatin1String(name);
      fsRegisterAutomationClass(className, [className] { return std::make_shared<TXmlDocument>(className); });
    }
  });
}
