// Late-bound automation calls against a recording object: property get and
// put, methods with arguments, failures with and without exception
// information, the argument bound, the lookup checked before any call, the
// object's own thread, the registry of automation classes, and scripts in
// four languages creating and calling registered objects.
#include <QMap>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "script/engine/fs_iautomation.h"
#include "script/engine/fs_idisp.h"
#include "test_stdlib_support.h"

namespace {

// Records every lookup and call; members Name (a property), Item (joins its
// arguments), Sum, Fail (exception information) and Boom (a plain error).
class TRecorder : public TDispatchObject {
 public:
  struct TCall {
    int Id;
    TInvokeKind Kind;
    TVariantList Args;
  };

  int GetIDOfName(const QString &name) override {
    Lookups.append(name);
    LookupThreads.push_back(std::this_thread::get_id());
    static const QMap<QString, int> ids = {{QStringLiteral("NAME"), 1},
                                           {QStringLiteral("ITEM"), 2},
                                           {QStringLiteral("SUM"), 3},
                                           {QStringLiteral("FAIL"), 4},
                                           {QStringLiteral("BOOM"), 5}};
    return ids.value(name.toUpper(), -1);
  }

  Variant Invoke(int id, TInvokeKind kind, const TVariantList &args) override {
    Calls.push_back({id, kind, args});
    CallThreads.push_back(std::this_thread::get_id());
    switch (id) {
      case 1:
        if (kind == ikPropertyPut) {
          Name = args.last();
          return Variant();
        }
        return Name;
      case 2: {
        QStringList parts;
        for (const Variant &a : args) {
          parts.append(VarToStr(a));
        }
        return Variant(parts.join(QLatin1Char(',')));
      }
      case 3: {
        Variant sum(0);
        for (const Variant &a : args) {
          sum = VarAdd(sum, a);
        }
        return sum;
      }
      case 4:
        throw EfsOleCallError(fsOleCodes::ExceptionOccurred, QStringLiteral("Recorder"), QStringLiteral("it failed"),
                              QStringLiteral("help.chm"));
      default:
        throw EConvertError(QStringLiteral("plain"));
    }
  }

  QString TypeName() const override { return QStringLiteral("TRecorder"); }

  QStringList Lookups;
  std::vector<TCall> Calls;
  std::vector<std::thread::id> LookupThreads;
  std::vector<std::thread::id> CallThreads;
  Variant Name = Variant(QStringLiteral("initial"));
};

// A recorder that belongs to a thread of its own and runs every lookup and
// call there, as page objects belong to the GUI thread.
class TThreadBoundRecorder : public TRecorder {
 public:
  TThreadBoundRecorder() : FWorker([this] { Loop(); }) {}
  ~TThreadBoundRecorder() override {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStop = true;
    }
    FWake.notify_all();
    FWorker.join();
  }
  void RunOnOwnerThread(const std::function<void()> &work) override {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    {
      std::lock_guard<std::mutex> lock(FLock);
      FQueue.push_back(std::move(task));
    }
    FWake.notify_all();
    done.get();
  }
  std::thread::id Owner() const { return FWorker.get_id(); }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
      if (FQueue.empty()) {
        return;
      }
      std::packaged_task<void()> task = std::move(FQueue.front());
      FQueue.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::packaged_task<void()>> FQueue;
  bool FStop = false;
  std::thread FWorker;
};

QString ErrorOf(const std::function<void()> &work) {
  try {
    work();
  } catch (const Exception &e) {
    return e.ClassName() + QStringLiteral(": ") + e.Message();
  }
  return QStringLiteral("no error");
}

TEST(OleHelper, GetPutAndMethodCalls) {
  auto recorder = std::make_shared<TRecorder>();
  const Variant object(std::static_pointer_cast<TDispatchObject>(recorder));
  EXPECT_EQ(VarToStr(TfsOLEHelper::Perform(object, QStringLiteral("Name"), {}, TDispatchObject::ikMethod)),
            QStringLiteral("initial"));
  EXPECT_TRUE(TfsOLEHelper::Perform(object, QStringLiteral("name"), {Variant(QStringLiteral("x"))},
                                    TDispatchObject::ikPropertyPut)
                  .IsNull());
  EXPECT_EQ(VarToStr(TfsOLEHelper::Perform(object, QStringLiteral("Item"), {Variant(1), Variant(2)},
                                           TDispatchObject::ikMethod)),
            QStringLiteral("1,2"));
  EXPECT_TRUE(TfsOLEHelper::Perform(object, QStringLiteral("Sum"), {Variant(1)}, TDispatchObject::ikMethod, false)
                  .IsNull());  // called, but no result wanted
  EXPECT_EQ(recorder->Lookups, QStringList({QStringLiteral("Name"), QStringLiteral("name"), QStringLiteral("Item"),
                                            QStringLiteral("Sum")}));
  ASSERT_EQ(recorder->Calls.size(), 4u);
  EXPECT_EQ(recorder->Calls[0].Kind, TDispatchObject::ikMethod);
  EXPECT_TRUE(recorder->Calls[0].Args.isEmpty());
  EXPECT_EQ(recorder->Calls[1].Kind, TDispatchObject::ikPropertyPut);
  ASSERT_EQ(recorder->Calls[1].Args.size(), 1);
  EXPECT_EQ(VarToStr(recorder->Calls[1].Args[0]), QStringLiteral("x"));
  EXPECT_EQ(recorder->Calls[2].Args.size(), 2);
  EXPECT_EQ(recorder->Calls[3].Id, 3);
  EXPECT_EQ(VarToStr(recorder->Name), QStringLiteral("x"));
}

TEST(OleHelper, Failures) {
  auto recorder = std::make_shared<TRecorder>();
  const Variant object(std::static_pointer_cast<TDispatchObject>(recorder));
  auto call = [&](const char *name, const TVariantList &args) {
    return ErrorOf([&] { TfsOLEHelper::Perform(object, QLatin1String(name), args, TDispatchObject::ikMethod); });
  };
  EXPECT_EQ(call("Nope", {}), QStringLiteral("Exception: OLE error 80020006: Nope: Unknown name"));
  EXPECT_TRUE(recorder->Calls.empty());  // a failed lookup never reaches Invoke
  EXPECT_EQ(call("Fail", {}), QStringLiteral("Exception: OLE error 80020009: Fail: Exception occurred\r\n"
                                             "Source        ::  Recorder\r\n"
                                             "Description ::  it failed\r\n"
                                             "Help File     ::  help.chm"));
  EXPECT_EQ(call("Boom", {}), QStringLiteral("Exception: OLE error 80020009: Boom: Exception occurred\r\n"
                                             "Source        ::  TRecorder\r\n"
                                             "Description ::  plain"));
  const QString notObject =
      ErrorOf([] { TfsOLEHelper::Perform(Variant(5), QStringLiteral("Name"), {}, TDispatchObject::ikMethod); });
  EXPECT_TRUE(notObject.startsWith(QStringLiteral("EVariant"))) << notObject.toStdString();
}

TEST(OleHelper, AtMostSixtyFourArguments) {
  auto recorder = std::make_shared<TRecorder>();
  const Variant object(std::static_pointer_cast<TDispatchObject>(recorder));
  TVariantList args;
  for (int i = 1; i <= TfsOLEHelper::MaxArgs; ++i) {
    args.append(Variant(i));
  }
  EXPECT_EQ(TfsOLEHelper::Perform(object, QStringLiteral("Sum"), args, TDispatchObject::ikMethod).ToInt(), 64 * 65 / 2);
  args.append(Variant(65));
  EXPECT_EQ(ErrorOf([&] { TfsOLEHelper::Perform(object, QStringLiteral("Sum"), args, TDispatchObject::ikMethod); }),
            QStringLiteral("Exception: OLE error 8002000E: Sum: Invalid number of parameters"));
  args.removeLast();
  // A put carries the stored value as one more argument.
  EXPECT_EQ(ErrorOf([&] {
              TfsOLEHelper::Perform(object, QStringLiteral("Name"), args + TVariantList{Variant(1)},
                                    TDispatchObject::ikPropertyPut);
            }),
            QStringLiteral("Exception: OLE error 8002000E: Name: Invalid number of parameters"));
  EXPECT_EQ(recorder->Lookups.size(), 1);  // refused before any lookup
}

TEST(OleHelper, CallsRunOnTheObjectsThread) {
  auto recorder = std::make_shared<TThreadBoundRecorder>();
  const Variant object(std::static_pointer_cast<TDispatchObject>(recorder));
  TfsOLEHelper::Perform(object, QStringLiteral("Name"), {Variant(1)}, TDispatchObject::ikPropertyPut);
  EXPECT_EQ(TfsOLEHelper::Perform(object, QStringLiteral("Name"), {}, TDispatchObject::ikMethod).ToInt(), 1);
  EXPECT_THROW(TfsOLEHelper::Perform(object, QStringLiteral("Fail"), {}, TDispatchObject::ikMethod), Exception);
  ASSERT_EQ(recorder->LookupThreads.size(), 3u);
  for (const auto &id : recorder->LookupThreads) {
    EXPECT_EQ(id, recorder->Owner());
  }
  for (const auto &id : recorder->CallThreads) {
    EXPECT_EQ(id, recorder->Owner());
  }
}

TEST(OleHelper, ItemFormWithParentValueAndParameters) {
  auto recorder = std::make_shared<TRecorder>();
  TfsOLEHelper helper(QStringLiteral("Item"));
  EXPECT_EQ(helper.Typ(), fvtVariant);
  helper.AddParam()->SetValue(Variant(QStringLiteral("a")));
  helper.AddParam()->SetValue(Variant(2));
  helper.SetParentValue(Variant(std::static_pointer_cast<TDispatchObject>(recorder)));
  EXPECT_EQ(VarToStr(helper.GetValue()), QStringLiteral("a,2"));
  helper.SetValue(Variant(QStringLiteral("v")));
  ASSERT_EQ(recorder->Calls.size(), 2u);
  EXPECT_EQ(recorder->Calls[1].Kind, TDispatchObject::ikPropertyPut);
  ASSERT_EQ(recorder->Calls[1].Args.size(), 3);
  EXPECT_EQ(VarToStr(recorder->Calls[1].Args[2]), QStringLiteral("v"));
  helper.SetNeedResult(false);
  EXPECT_TRUE(helper.GetValue().IsNull());
  EXPECT_EQ(recorder->Calls.size(), 3u);
}

TEST(OleRegistry, OnlyRegisteredClassesExist) {
  auto recorder = std::make_shared<TRecorder>();
  fsRegisterAutomationClass(QStringLiteral("Quenda.Test.Recorder"), [recorder] { return recorder; });
  fsRegisterAutomationClass(QStringLiteral("Quenda.Test.Nothing"), [] { return TDispatchRef(); });
  EXPECT_EQ(fsCreateAutomationObject(QStringLiteral("quenda.test.RECORDER")), recorder);
  EXPECT_TRUE(fsAutomationClasses().contains(QStringLiteral("Quenda.Test.Recorder")));
  EXPECT_EQ(ErrorOf([] { fsCreateAutomationObject(QStringLiteral("Scripting.FileSystemObject")); }),
            QStringLiteral("EOleSysError: Class not registered"));
  EXPECT_EQ(ErrorOf([] { fsCreateAutomationObject(QStringLiteral("Quenda.Test.Nothing")); }),
            QStringLiteral("EOleSysError: Unspecified error"));
  fsUnregisterAutomationClass(QStringLiteral("QUENDA.TEST.RECORDER"));
  fsUnregisterAutomationClass(QStringLiteral("Quenda.Test.Nothing"));
  EXPECT_THROW(fsCreateAutomationObject(QStringLiteral("Quenda.Test.Recorder")), EOleSysError);
}

// Scripts create a registered object by name and use its members.
TEST(OleScripts, CreateAndCallInEveryLanguage) {
  struct TCase {
    const char *Language;
    const char *Source;
  } cases[] = {
      {"pascal",
       "var o: Variant; begin o := CreateOleObject('Quenda.Test.Script'); print(o.Name); o.Name := 'set';"
       " print(o.Name); print(o.Item(1, 'two')); o.Sum(1, 2); print(o.Sum(1, 2)); end."},
      {"js",
       "var o = CreateOleObject('Quenda.Test.Script'); print(o.Name); o.Name = 'set'; print(o.Name);"
       " print(o.Item(1, 'two')); o.Sum(1, 2); print(o.Sum(1, 2));"},
      {"basic",
       "dim o = CreateOleObject(\"Quenda.Test.Script\")\nprint(o.Name)\no.Name = \"set\"\nprint(o.Name)\n"
       "print(o.Item(1, \"two\"))\no.Sum(1, 2)\nprint(o.Sum(1, 2))\n"},
      {"c",
       "{ o = CreateOleObject('Quenda.Test.Script'); print(o.Name); o.Name = 'set'; print(o.Name);"
       " print(o.Item(1, 'two')); o.Sum(1, 2); print(o.Sum(1, 2)); }"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Language);
    auto recorder = std::make_shared<TRecorder>();
    fsRegisterAutomationClass(QStringLiteral("Quenda.Test.Script"), [recorder] { return recorder; });
    const QString out = stdlibtest::RunInProcess(QStringLiteral("#language ") + QLatin1String(c.Language) +
                                                 QStringLiteral("\r\n") + QString::fromUtf8(c.Source));
    fsUnregisterAutomationClass(QStringLiteral("Quenda.Test.Script"));
    EXPECT_EQ(out, QStringLiteral("initial\nset\n1,two\n3"));
    ASSERT_EQ(recorder->Calls.size(), 6u);
    EXPECT_EQ(recorder->Calls[1].Kind, TDispatchObject::ikPropertyPut);
    ASSERT_EQ(recorder->Calls[1].Args.size(), 1);
    EXPECT_EQ(VarToStr(recorder->Calls[1].Args[0]), QStringLiteral("set"));
    EXPECT_EQ(recorder->Calls[3].Args.size(), 2);
    EXPECT_EQ(VarToStr(recorder->Calls[3].Args[1]), QStringLiteral("two"));
  }
}

// Failures reach the script's exception handling with the helper's texts.
TEST(OleScripts, FailuresReachTheScript) {
  auto recorder = std::make_shared<TRecorder>();
  fsRegisterAutomationClass(QStringLiteral("Quenda.Test.Failing"), [recorder] { return recorder; });
  QStringList many;
  for (int i = 1; i <= 65; ++i) {
    many.append(QString::number(i));
  }
  const QString out = stdlibtest::RunInProcess(
      QStringLiteral("var o = CreateOleObject('Quenda.Test.Failing');\n"
                     "try { o.Nope = 1; } except { print(ExceptionClassName + ': ' + ExceptionMessage); }\n"
                     "try { print(o.Sum(%1)); } except { print(ExceptionMessage); }\n"
                     "print(o.Sum(%2));\n"
                     "try { o.Fail(); } except { print(Length(ExceptionMessage) > 40); }\n")
          .arg(many.join(QLatin1Char(',')), many.mid(0, 64).join(QLatin1Char(','))));
  fsUnregisterAutomationClass(QStringLiteral("Quenda.Test.Failing"));
  EXPECT_EQ(out, QStringLiteral("Exception: OLE error 80020006: Nope: Unknown name\n"
                                "OLE error 8002000E: Sum: Invalid number of parameters\n"
                                "2080\nTrue"));
  EXPECT_EQ(recorder->Calls.size(), 2u);  // only the 64-argument Sum and Fail got through
}

}  // namespace
