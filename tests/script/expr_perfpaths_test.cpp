// The evaluator's shortcuts against the way an expression runs as written: operators reading
// through element temporaries and reference variables, one-subscript elements, repeated runs
// with moving subscripts, and RunText handing the stored form over without its bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script/exprcompiler.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "script/paramvar.h"
#include "support/errors.h"
#include "support/stream.h"

namespace qubo {
namespace {

struct Table {
  TParamCollection vars;
  TExprContext ctx;

  Table() {
    ctx.vars = &vars;
    vars.AddNamed(PT_INT, "i")->Value().SetInt(7);
    vars.AddNamed(PT_INT, "k");
    TCustomParam& arr = vars.AddNamed(PT_INT, "arr")->Value();
    arr.SetDims({3});
    for (int n = 0; n < 3; ++n) arr.SetIntAt(n, 10 * (n + 1));
    TCustomParam& sa = vars.AddNamed(PT_STR, "sa")->Value();
    sa.SetDims({2});
    sa.SetStrAt(0, "TRUE");
    sa.SetStrAt(1, "5");
    TCustomParam& m = vars.AddNamed(PT_INT, "m")->Value();
    m.SetDims({2, 3});
    for (int n = 0; n < 6; ++n) m.SetIntAt(n, n);
    // r: a reference variable to arr[2]; q: one to arr as a whole (element 0).
    vars.ResolveElement(Ref("r"), "arr", {2});
    Ref("q").SetTarget(vars.FindVar("arr"));
    // c1 and c2 refer to each other.
    TParamVar& c1 = Ref("c1");
    TParamVar& c2 = Ref("c2");
    c1.SetTarget(vars.FindVar("c2"));
    c2.SetTarget(vars.FindVar("c1"));
  }
  TParamVar& Ref(const std::string& name) {
    TParamCollectionItem* v = vars.FindVar(name);
    if (v == nullptr) v = vars.AddNamed(PT_NONE, name);
    return static_cast<TParamVar&>(v->Value());
  }
  const TCustomParam& Var(const std::string& name) { return vars.FindVar(name)->Value(); }
};

std::unique_ptr<TQuboParser> Load(const std::string& text) {
  TBuildQuboParser c;
  c.Compile(text);
  auto p = std::make_unique<TQuboParser>();
  p->LoadFromStored(c.ToStored());
  return p;
}

struct Outcome {
  bool ok = false;
  std::string value;  // the result as text, "(none)" without one
  std::string error;
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Outcome& r) {
  return o << (r.ok ? "ok " : "failed ") << r.value << " [" << r.error << "]";
}

Outcome Observe(TQuboParser& p, TExprContext& ctx) {
  Outcome o;
  o.ok = p.Execute(ctx);
  o.value = p.Result() != nullptr ? p.Result()->AsStr() : "(none)";
  o.error = p.LastError();
  return o;
}

std::string BadIndex(int32_t i) {
  try {
    ThrowBadIndex(i);
  } catch (const QuboError& e) {
    return e.what();
  }
  return {};
}

// Each value expression runs twice on fresh tables: as the evaluator chooses (private
// temporaries), and as written (a "____arg" of the result's type already in the table makes
// the expression put its temporaries into the table). Both ways must agree, and the
// expected value or failure must come out.
TEST(ExprPerfPaths, ReadsThroughReferencesAgreeWithTheWrittenWay) {
  struct Case {
    std::string text;
    uint8_t type;       // of the result, for the "____arg" of the written way
    std::string value;  // "" with an error
    std::string error;
  };
  const Case cases[] = {
      {"arr[i - 5] + arr[i - 7]", PT_INT, "40", ""},
      {"arr[i - 8]", PT_INT, "", BadIndex(-1)},
      {"arr[i - 8] + 1", PT_INT, "", BadIndex(-1)},
      {"r + 1", PT_INT, "31", ""},
      {"r * arr[1]", PT_INT, "600", ""},
      {"r == 30", PT_BOOL, "TRUE", ""},
      {"r ++ \"x\"", PT_STR, "30x", ""},
      {"arr[r - 29] + r", PT_INT, "50", ""},
      {"q[2] + q[0]", PT_INT, "40", ""},
      {"q + 1", PT_INT, "11", ""},
      {"c1 + 1", PT_INT, "1", ""},
      {"c1 ++ \"x\"", PT_STR, "x", ""},
      {"sa[1] ++ sa[0]", PT_STR, "5TRUE", ""},
      {"sa[0] == \"TRUE\"", PT_BOOL, "TRUE", ""},
      {"sa[1] * 2.5", PT_FLOAT, "12.5", ""},
      {"m[1, 2] + m[0, arr[0] / 10]", PT_INT, "6", ""},
      {"arr[1] / (arr[0] - 10)", PT_INT, "", ""},
  };
  for (const Case& c : cases) {
    Outcome ways[2];
    for (int way = 0; way < 2; ++way) {
      Table t;
      if (way == 1) t.vars.AddNamed(c.type, "____arg");
      auto p = Load(c.text);
      ways[way] = Observe(*p, t.ctx);
    }
    EXPECT_EQ(ways[0], ways[1]) << c.text;
    if (c.value.empty()) {
      EXPECT_FALSE(ways[0].ok) << c.text;
      if (!c.error.empty()) {
        EXPECT_EQ(ways[0].error, c.error) << c.text;
      }
    } else {
      EXPECT_TRUE(ways[0].ok) << c.text << ": " << ways[0].error;
      EXPECT_EQ(ways[0].value, c.value) << c.text;
    }
  }
}

// One expression object run again and again while its subscripts move, the table changes
// under it and runs fail half-way.
TEST(ExprPerfPaths, RepeatedRunsFollowMovingSubscripts) {
  Table t;
  auto p = Load("arr[k] = arr[k] + k * 2");
  for (int32_t k : {0, 1, 2, 0}) {
    t.vars.FindVar("k")->Value().SetInt(k);
    EXPECT_TRUE(p->Execute(t.ctx)) << p->LastError();
  }
  EXPECT_EQ(t.Var("arr").GetIntAt(0), 10);
  EXPECT_EQ(t.Var("arr").GetIntAt(1), 22);
  EXPECT_EQ(t.Var("arr").GetIntAt(2), 34);

  // Out of range: the run fails before the assignment, the elements stay.
  t.vars.FindVar("k")->Value().SetInt(3);
  EXPECT_FALSE(p->Execute(t.ctx));
  t.vars.FindVar("k")->Value().SetInt(-1);
  EXPECT_FALSE(p->Execute(t.ctx));
  EXPECT_EQ(p->LastError(), BadIndex(-1));
  EXPECT_EQ(t.Var("arr").GetIntAt(0), 10);

  // Assigning through a reference variable writes the element it refers to.
  auto viaRef = Load("r = r + arr[0]");
  EXPECT_TRUE(viaRef->Execute(t.ctx));
  EXPECT_EQ(t.Var("arr").GetIntAt(2), 44);

  // The array replaced by a larger one: the same expression reaches the new elements.
  ASSERT_TRUE(t.vars.Delete(t.vars.FindVar("arr")));
  t.vars.AddNamed(PT_INT, "arr")->Value().SetDims({5});
  t.vars.FindVar("k")->Value().SetInt(4);
  EXPECT_TRUE(p->Execute(t.ctx)) << p->LastError();
  EXPECT_EQ(t.Var("arr").GetIntAt(4), 8);
  // No temporaries are left in the table.
  EXPECT_EQ(t.vars.FindVar("____d_0"), nullptr);
}

// A call that yields nothing leaves a fresh value in its temporary, also when the same
// expression's earlier run left a value there.
TEST(ExprPerfPaths, ACallYieldingNothingLeavesAFreshValue) {
  struct Toggle : TExprFunctions {
    bool yield = true;
    void Call(int, TCustomParam* const* args, int, TFuncResult& result) override {
      if (yield) result.SetInt(args[0]->AsInt() * 10);
    }
  } functions;
  Table t;
  t.ctx.functions = &functions;
  t.vars.FindVar("k")->Value().SetInt(4);
  auto p = Load("Abs(k) + 1");
  for (const auto& [yield, value] : std::vector<std::pair<bool, std::string>>{{true, "41"}, {false, "1"}, {true, "41"}}) {
    functions.yield = yield;
    EXPECT_TRUE(p->Execute(t.ctx)) << p->LastError();
    ASSERT_NE(p->Result(), nullptr);
    EXPECT_EQ(p->Result()->AsStr(), value) << yield;
  }
}

// RunText gives what compiling, writing the bytes, reading them back and running gives.
TEST(ExprPerfPaths, RunTextMatchesTheStoredBytes) {
  const std::string texts[] = {
      "k = i * 2 + 1", "arr[1] = \"7\" ++ \"1\"", "k = arr[i - 6] - r", "k = (i + 1) * -2",
      "k = 1.5 * 3", "k = 0 - 2147483647 - 1", "k = sa[1] ++ \"\\\"q\\\"\"",
  };
  for (const std::string& text : texts) {
    Table direct, stored;
    std::string error;
    EXPECT_TRUE(RunText(direct.ctx, text, &error)) << text;
    EXPECT_TRUE(error.empty()) << text << ": " << error;

    TBuildQuboParser c;
    c.Compile(text);
    TKoMemoryStream bytes;
    c.SaveToStream(bytes);
    bytes.SetPosition(0);
    TQuboParser p;
    p.LoadFromStream(bytes);
    EXPECT_TRUE(p.Execute(stored.ctx)) << text;

    for (const char* name : {"k", "arr"}) {
      const TCustomParam& a = direct.Var(name);
      const TCustomParam& b = stored.Var(name);
      ASSERT_EQ(a.Count(), b.Count()) << text;
      for (int32_t n = 0; n < a.Count(); ++n) EXPECT_EQ(a.GetStrAt(n), b.GetStrAt(n)) << text << " " << name;
    }
    EXPECT_EQ(direct.vars.Count(), stored.vars.Count()) << text;
  }
  // A compile failure is still reported, and nothing runs.
  Table t;
  std::string error;
  EXPECT_FALSE(RunText(t.ctx, "k = arr[1", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(RunText(t.ctx, "k = 1 ]", &error));
  EXPECT_EQ(t.Var("k").AsInt(), 0);
}

// Integer and flag expressions run again and again by one expression object (which then runs them over
// registers) give what a fresh object's first run gives on a twin table, while the table
// changes under them: a variable replaced by one of another type, an array shape set and an
// element count changed in place, a division failing half-way through the rounds.
TEST(ExprPerfPaths, RepeatedIntegerRunsAgreeWithAFirstRun) {
  struct Twin {
    TParamCollection vars;
    TExprContext ctx;
    Twin() {
      ctx.vars = &vars;
      vars.AddNamed(PT_INT, "a")->Value().SetInt(5);
      vars.AddNamed(PT_INT, "b")->Value().SetInt(3);
      vars.AddNamed(PT_BOOL, "f");
      vars.AddNamed(PT_INT, "n")->Value().SetDims({3});
      vars.AddNamed(PT_INT, "e");
    }
    std::string State() {
      std::string out;
      for (const char* name : {"a", "b", "f", "n", "e"}) {
        const TCustomParam& v = vars.FindVar(name)->Value();
        out += std::string(name) + ":" + std::to_string(v.ParamType()) + "/" + std::to_string(v.DimList().size()) + "[";
        for (int32_t i = 0; i < v.Count(); ++i) out += v.GetStrAt(i) + ",";
        out += "] ";
      }
      return out;
    }
  };
  const std::vector<std::string> texts = {
      "(a > b) == b",  "(a < b) >= a",  "a % 7 + (a >= b)", "a <> b | b == 2",     "(a < b) == (b > 0)",
      "a = a + b * 3", "b = b - 1",     "a = a / b",          "a = a * 65537",        "n = n + a",
      "e + 1",         "f = a > b",     "b",                  "(a < b)",              "a = a << 29 >> 3",
      "a = (a < b) + (b ^ 6)",          "0 - 2147483647 - 1 - b",
      "f == (b > 2)",  "f + a",         "f = f ^ 1",          "TRUE <> f",            "f = a",
      "f = (f == FALSE)",
  };
  Twin kept, fresh;
  std::vector<std::unique_ptr<TQuboParser>> parsers;
  for (const std::string& text : texts) parsers.push_back(Load(text));
  const int32_t startA[] = {5, -7, 100, 0, 3, 9, 1 << 20, -1, 40, 2, -3, 7};
  for (int round = 0; round < 12; ++round) {
    for (Twin* t : {&kept, &fresh}) {
      // Values set in place between runs.
      t->vars.FindVar("a")->Value().SetInt(startA[round]);
      switch (round) {
        case 5:  // b becomes a float
          ASSERT_TRUE(t->vars.Delete(t->vars.FindVar("b")));
          t->vars.AddNamed(PT_FLOAT, "b")->Value().SetFloat(2.5);
          break;
        case 6:  // and an integer again
          ASSERT_TRUE(t->vars.Delete(t->vars.FindVar("b")));
          t->vars.AddNamed(PT_INT, "b")->Value().SetInt(4);
          break;
        case 9:  // shapes changed in place
          t->vars.FindVar("n")->Value().SetDims({2});
          t->vars.FindVar("n")->Value().SetIntAt(0, 9);
          t->vars.FindVar("e")->Value().SetCount(0);
          break;
        default: break;
      }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      const Outcome a = Observe(*parsers[i], kept.ctx);
      const Outcome b = Observe(*Load(texts[i]), fresh.ctx);
      EXPECT_EQ(a, b) << texts[i] << " round " << round;
      EXPECT_EQ(kept.State(), fresh.State()) << texts[i] << " round " << round;
    }
  }
  // The values themselves: b, 4 again from round 6, counted down once a round to -2; the
  // lowest integer minus b wraps.
  auto run = [&](const std::string& text) {
    const size_t i = static_cast<size_t>(std::find(texts.begin(), texts.end(), text) - texts.begin());
    return Observe(*parsers.at(i), kept.ctx);
  };
  EXPECT_EQ(run("b").value, "-2");
  EXPECT_EQ(run("0 - 2147483647 - 1 - b").value, "-2147483646");
  kept.vars.FindVar("a")->Value().SetInt(-5);
  EXPECT_EQ(run("(a > b) == b").value, "FALSE");
  EXPECT_EQ(run("(a < b) >= a").value, "TRUE");
  kept.vars.FindVar("b")->Value().SetInt(0);
  const Outcome divided = run("a = a / b");
  EXPECT_FALSE(divided.ok);
  EXPECT_FALSE(divided.error.empty());
  EXPECT_EQ(kept.vars.FindVar("a")->Value().AsInt(), -5);
}

// A name that referred to an element (a reference variable) and then names a plain variable
// is read as that variable, by the expression object that read the element before, whichever
// way it runs.
TEST(ExprPerfPaths, AReferenceReplacedByAPlainVariableIsReadWhole) {
  for (bool written : {false, true}) {
    Table t;
    if (written) t.vars.AddNamed(PT_INT, "____arg");
    auto p = Load("r + 1");
    EXPECT_EQ(Observe(*p, t.ctx).value, "31") << written;
    ASSERT_TRUE(t.vars.Delete(t.vars.FindVar("r")));
    t.vars.AddNamed(PT_INT, "r")->Value().SetInt(5);
    for (int run = 0; run < 3; ++run) {
      const Outcome o = Observe(*p, t.ctx);
      EXPECT_TRUE(o.ok) << written << " " << o.error;
      EXPECT_EQ(o.value, "6") << written;
    }
  }
}

// The compiler's shortcut for texts without quotes or brackets keeps their operations.
TEST(ExprPerfPaths, FlatTextsCompileAsBefore) {
  TBuildQuboParser flat;
  flat.Compile("x = i * 2 + 1");
  EXPECT_EQ(DumpOperations(flat.Operations()), "____0 := i * 2\n____1 := ____0 + 1\nx := ____1\n");
  // The same text with brackets around a term takes the long way to the same result.
  TBuildQuboParser grouped;
  grouped.Compile("x = (i * 2) + 1");
  EXPECT_EQ(DumpOperations(grouped.Operations()), "____1 := i * 2\n____2 := ____1 + 1\nx := ____2\n");
  // Stored texts keep the moved operands intact.
  TBuildQuboParser a, b;
  a.Compile("s = \"ab\" ++ t");
  b.Compile("s = \"ab\" ++ t");
  EXPECT_EQ(a.ToStored(), b.TakeStored());
  EXPECT_TRUE(b.Operations().empty());
}

}  // namespace
}  // namespace qubo
