// The language registry and the parsed, shared form of a grammar.
#include "script/engine/fs_itools.h"

#include "platform/uException.h"

#include <QBuffer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

static void InitGrammarResources() {
  Q_INIT_RESOURCE(quenda_grammars);
}

namespace {

struct TLanguage {
  QString Name;
  QString Text;
  const char *Resource = nullptr;             // a built-in grammar's text, read on first use
  std::shared_ptr<const TfsGrammar> Grammar;  // parsed on first use
};

// The grammar's text; a built-in one is read when a script first needs it,
// since a process uses one or two of the four.
const QString &TextOf(TLanguage &l) {
  if (l.Resource != nullptr) {
    QFile file(QString::fromLatin1(l.Resource));
    if (file.open(QIODevice::ReadOnly)) {
      l.Text = QString::fromUtf8(file.readAll());
    }
    l.Resource = nullptr;
  }
  return l.Text;
}

struct TRegistry {
  QMutex Lock;
  std::vector<TLanguage> Languages;  // registration order

  TLanguage *Find(const QString &name) {
    for (TLanguage &l : Languages) {
      if (l.Name.compare(name, Qt::CaseInsensitive) == 0) {
        return &l;
      }
    }
    return nullptr;
  }
};

// The built-in languages, in the order they are registered.
constexpr struct {
  const char *Name;
  const char *Resource;
} kBuiltIn[] = {
    {"Pascal", ":/grammars/pascal.xml"},
    {"Basic", ":/grammars/basic.xml"},
    {"js", ":/grammars/js.xml"},
    {"C", ":/grammars/c.xml"},
};

TRegistry &Registry() {
  static TRegistry *registry = [] {
    InitGrammarResources();
    auto *r = new TRegistry;  // lives as long as the process
    for (const auto &b : kBuiltIn) {
      r->Languages.push_back({QString::fromLatin1(b.Name), QString(), b.Resource, nullptr});
    }
    return r;
  }();
  return *registry;
}

[[noreturn]] void LanguageNotFound(const QString &name) {
  throw Exception(QStringLiteral("Language '%1' not found").arg(name));
}

const struct {
  const char *Name;
  TfsGrammarKind Kind;
} kKinds[] = {
    {"char", TfsGrammarKind::Char},
    {"keyword", TfsGrammarKind::Keyword},
    {"ident", TfsGrammarKind::Ident},
    {"number", TfsGrammarKind::Number},
    {"string", TfsGrammarKind::String},
    {"frstring", TfsGrammarKind::FrString},
    {"eol", TfsGrammarKind::Eol},
    {"sequence", TfsGrammarKind::Sequence},
    {"switch", TfsGrammarKind::Switch},
    {"optionalswitch", TfsGrammarKind::OptionalSwitch},
    {"optional", TfsGrammarKind::Optional},
    {"loop", TfsGrammarKind::Loop},
    {"optionalloop", TfsGrammarKind::OptionalLoop},
};

TfsGrammarKind KindOf(const QString &name) {
  const QString lower = name.toLower();
  for (const auto &k : kKinds) {
    if (lower == QLatin1String(k.Name)) {
      return k.Kind;
    }
  }
  return TfsGrammarKind::Reference;
}

}  // namespace

void RegisterLanguage(const QString &name, const QString &grammarText) {
  TRegistry &r = Registry();
  QMutexLocker lock(&r.Lock);
  if (TLanguage *l = r.Find(name)) {
    l->Text = grammarText;
    l->Resource = nullptr;
    l->Grammar.reset();
    return;
  }
  r.Languages.push_back({name, grammarText, nullptr, nullptr});
}

QString GetLanguageGrammar(const QString &name) {
  TRegistry &r = Registry();
  QMutexLocker lock(&r.Lock);
  TLanguage *l = r.Find(name);
  if (!l) {
    LanguageNotFound(name);
  }
  return TextOf(*l);
}

QStringList RegisteredLanguages() {
  TRegistry &r = Registry();
  QMutexLocker lock(&r.Lock);
  QStringList names;
  for (const TLanguage &l : r.Languages) {
    names << l.Name;
  }
  return names;
}

std::shared_ptr<const TfsGrammar> GetLanguage(const QString &name) {
  TRegistry &r = Registry();
  QMutexLocker lock(&r.Lock);
  TLanguage *l = r.Find(name);
  if (!l) {
    LanguageNotFound(name);
  }
  if (!l->Grammar) {
    l->Grammar = TfsGrammar::Parse(TextOf(*l));
  }
  return l->Grammar;
}

// ---- TfsGrammar ----

std::shared_ptr<const TfsGrammar> TfsGrammar::Parse(const QString &text) {
  std::shared_ptr<TfsGrammar> g(new TfsGrammar);
  QBuffer buffer;
  buffer.setData(text.toUtf8());
  buffer.open(QIODevice::ReadOnly);
  g->FDocument.LoadFromStream(&buffer);
  const TfsXMLItem *root = g->FDocument.Root();

  if (const TfsXMLItem *parser = root->FindChild(QStringLiteral("parser"))) {
    for (int i = 0; i < parser->Count(); ++i) {
      const TfsXMLItem *setting = parser->Items(i);
      g->FSettings.emplace_back(setting->Name().toLower(), setting->Prop(QStringLiteral("text")));
    }
    if (const TfsXMLItem *keywords = parser->FindChild(QStringLiteral("keywords"))) {
      for (int i = 0; i < keywords->Count(); ++i) {
        g->FKeywords << keywords->Items(i)->Name();
      }
    }
    if (const TfsXMLItem *errors = parser->FindChild(QStringLiteral("errors"))) {
      for (int i = 0; i < errors->Count(); ++i) {
        const QString message = errors->Items(i)->Prop(QStringLiteral("text"));
        g->FErrors.emplace_back(errors->Items(i)->Name(), message);
        if (message == QLatin1String("Statement expected")) {
          g->FStatementExpected = message;
        }
      }
    }
  }
  g->FTypes = root->FindChild(QStringLiteral("types"));
  if (g->FTypes) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    {
      TfsXMLWriter writer(&out);
      writer.WriteTree(g->FTypes);
    }
    g->FTypesText = QString::fromUtf8(out.data());
  }

  // Every child of the root is a rule definition; references are resolved
  // once the whole list is known.
  // (The settings and the types are not rules.)
  for (int i = 0; i < root->Count(); ++i) {
    const TfsXMLItem *item = root->Items(i);
    if (item == g->FTypes || item->Name().compare(QLatin1String("parser"), Qt::CaseInsensitive) == 0) {
      continue;
    }
    g->FRules.emplace_back(item->Name(), g->Compile(item, true));
  }
  for (auto &e : g->FElements) {
    if (e->Kind == TfsGrammarKind::Reference && !e->IsRule) {
      e->Target = g->Rule(e->Name);
    }
  }
  g->FProgram = g->Rule(QStringLiteral("program"));
  if (!g->FProgram) {
    throw Exception(QStringLiteral("Invalid language definition"));
  }
  if (!g->FProgram->Children.empty()) {
    const TfsGrammarElement *last = g->FProgram->Children.back();
    g->FProgramEndsWithDot = last->Kind == TfsGrammarKind::Char && last->Text == QLatin1String(".");
  }
  return g;
}

const TfsGrammarElement *TfsGrammar::Compile(const TfsXMLItem *item, bool isRule) {
  // Iterative over the element tree: (source item, its compiled element).
  auto make = [this](const TfsXMLItem *from, bool rule) {
    auto e = std::make_unique<TfsGrammarElement>();
    e->IsRule = rule;
    e->Name = from->Name();
    e->Kind = rule ? TfsGrammarKind::Reference : KindOf(from->Name());
    e->Text = from->Prop(QStringLiteral("text"));
    e->TextLower = e->Text.toLower();
    e->Node = from->Prop(QStringLiteral("node"));
    e->Add = from->Prop(QStringLiteral("add"));
    e->AddText = from->Prop(QStringLiteral("addtext"));
    e->Term = from->Prop(QStringLiteral("term")) == QLatin1String("1");
    const QString skip = from->Prop(QStringLiteral("skip"));
    e->NoSkip = skip == QLatin1String("0");
    e->LoopSkip = skip == QLatin1String("1");
    const QString err = from->Prop(QStringLiteral("err"));
    if (!err.isEmpty()) {
      e->ErrMessage = ErrorText(err);
    }
    TfsGrammarElement *raw = e.get();
    FElements.push_back(std::move(e));
    return raw;
  };
  TfsGrammarElement *top = make(item, isRule);
  std::vector<std::pair<const TfsXMLItem *, TfsGrammarElement *>> pending{{item, top}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    for (int i = 0; i < from->Count(); ++i) {
      TfsGrammarElement *child = make(from->Items(i), false);
      to->Children.push_back(child);
      pending.emplace_back(from->Items(i), child);
    }
  }
  return top;
}

const TfsGrammarElement *TfsGrammar::Rule(const QString &name) const {
  for (const auto &[ruleName, rule] : FRules) {
    if (ruleName.compare(name, Qt::CaseInsensitive) == 0) {
      return rule;
    }
  }
  return nullptr;
}

QString TfsGrammar::ErrorText(const QString &errName) const {
  for (const auto &[name, text] : FErrors) {
    if (name.compare(errName, Qt::CaseInsensitive) == 0) {
      return text;
    }
  }
  return QString();
}
