// First end-to-end runs of small scripts.
#include "support/qdTestSupport.h"
#include "test_run_support.h"

namespace {

// Runs one js and one Pascal program through fstest::Run and compares the error before the output,
// so a script that fails to build shows its message beside the missing lines.
TEST(RunSmoke, JsPrints) {
  auto r = fstest::Run(QStringLiteral("js"), QStringLiteral("var a = 1 + 2;\r\nprint(a);\r\nprint(\"x\" + \"y\");"));
  EXPECT_EQ(r.Error, QString());
  EXPECT_EQ(r.Joined(), QStringLiteral("3\nxy"));
}

TEST(RunSmoke, PascalLoop) {
  auto r = fstest::Run(
      QStringLiteral("pascal"),
      QStringLiteral(
          "var i, s: Integer;\r\nbegin\r\n  s := 0;\r\n  for i := 1 to 10 do s := s + i;\r\n  print(s);\r\nend."));
  EXPECT_EQ(r.Error, QString());
  EXPECT_EQ(r.Joined(), QStringLiteral("55"));
}

}  // namespace
