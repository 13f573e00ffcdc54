// The execution engine: control flow, calls and returns, waits across ticks, event handlers
// at their levels, the page cache, stored state, page loading and failures.

#include <gtest/gtest.h>

#include "script/commands.h"
#include "script/messages.h"
#include "testkit/testkit.h"
#include "enginekit.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::Exprs;
using authoring::Int;
using authoring::Str;
using authoring::TPageBuilder;
using testkit::EngineRig;

// VarNew name (integer, global) = init.
void NewInt(TPageBuilder& b, const std::string& name, const std::string& init = "0", int indent = 0) {
  // Operands in order: name, type, initial-value expression and a scope number. 0 is used for
  // globals; other tests use 2 for a local kept with its call frame and 3 for a status variable
  // that a repeated VarNew leaves as it was.
  b.Add(cmdVarNew, indent, {Str(name), Int(PT_INT), Expr(init), Int(0)});
}
// Same shape as NewInt, but always global and at indent 0; the default initial expression is an
// empty string literal.
void NewStr(TPageBuilder& b, const std::string& name, const std::string& init = "\"\"") {
  b.Add(cmdVarNew, 0, {Str(name), Int(PT_STR), Expr(init), Int(0)});
}
// Adds one Calc whose only operand is the expression; indent places it inside the If or While
// block opened at the level above.
void Calc(TPageBuilder& b, const std::string& e, int indent = 0) { b.Add(cmdCalc, indent, {Expr(e)}); }

// One table row: name becomes the test's name, build writes the page, and expected is the value r
// must hold after the run.
struct FlowCase {
  const char* name;
  void (*build)(TPageBuilder&);
  int32_t expected;
};

// Each case declares r first, so a case whose branches never assign still reads 0.
const FlowCase kFlowCases[] = {
    {"elseif chain runs exactly one block",
     [](TPageBuilder& b) {
       // Worked values: 1 == 2 and 1 == 3 are false, 2 == 2 is taken so r = 0 + 3, the else is
       // skipped, then the indent-0 Calc gives 3 * 10 = 30.
       NewInt(b, "r");
       b.Add(cmdIf, 0, {Expr("1 == 2")});
       Calc(b, "r = 1", 1);
       b.Add(cmdElseif, 0, {Expr("1 == 3")});
       Calc(b, "r = 2", 1);
       b.Add(cmdElseif, 0, {Expr("2 == 2")});
       Calc(b, "r = r + 3", 1);
       b.Add(cmdElse, 0);
       Calc(b, "r = r + 100", 1);
       Calc(b, "r = r * 10");
     },
     30},
    {"true if skips its elseif and else",
     [](TPageBuilder& b) {
       NewInt(b, "r");
       b.Add(cmdIf, 0, {Expr("1 == 1")});
       Calc(b, "r = 1", 1);
       b.Add(cmdElseif, 0, {Expr("1 == 1")});
       Calc(b, "r = r + 2", 1);
       b.Add(cmdElse, 0);
       Calc(b, "r = r + 4", 1);
     },
     1},
    {"a false if without a branch stops at the next command of its indent",
     [](TPageBuilder& b) {
       NewInt(b, "r");
       // The false If's block is only the indent-1 Calc; the Label back at indent 0 is where
       // skipping stops, so only r + 5 runs.
       b.Add(cmdIf, 0, {Expr("0")});
       Calc(b, "r = 1", 1);
       b.Add(cmdLabel, 0, {Str("here")});
       Calc(b, "r = r + 5");
     },
     5},
    {"an empty condition is false",
     [](TPageBuilder& b) {
       NewInt(b, "r");
       // An If with an empty expression skips its block, leaving r at its initial 0.
       b.Add(cmdIf, 0, {Expr("")});
       Calc(b, "r = 1", 1);
     },
     0},
    {"counted loop with while, break and continue",
     [](TPageBuilder& b) {
       NewInt(b, "r");
       NewInt(b, "i");
       // Loop wiring: the While's second operand is its exit target, one past the WhileLoop;
       // Continue jumps to the WhileLoop so i still steps; Break jumps past it. The targets are
       // patched once the indices are known. Trace: i=0 adds 0, i=1 adds 1, i=2 continues, i=3..5
       // add 3, 4, 5, i=6 breaks; 13 * 100 = 1300.
       const int32_t init = b.Add(cmdWhileInit, 0, {Expr("i = 0")});
       const int32_t head = b.Add(cmdWhile, 0, {Expr("i < 10"), Int(0)});
       const int32_t cont = b.Add(cmdContinue, 1, {Expr("i == 2"), Int(0)});
       const int32_t brk = b.Add(cmdBreak, 1, {Expr("i == 6"), Int(0)});
       Calc(b, "r = r + i", 1);
       // The WhileLoop's step expression runs before it jumps back to the head whose index it
       // carries.
       const int32_t step = b.Add(cmdWhileLoop, 0, {Expr("i = i + 1"), Int(head)});
       Calc(b, "r = r * 100");
       (void)init;
       b.SetInt(head, 1, step + 1);
       b.SetInt(cont, 1, step);
       b.SetInt(brk, 1, step + 1);
     },
     (0 + 1 + 3 + 4 + 5) * 100},
    {"break with a negative target leaves the page",
     [](TPageBuilder& b) {
       NewInt(b, "r");
       // A Break whose target is -1 leaves the page outright, so r = 9 never runs.
       b.Add(cmdBreak, 0, {Expr("1"), Int(-1)});
       Calc(b, "r = 9");
     },
     0},
    {"exit leaves only when its condition holds",
     [](TPageBuilder& b) {
       NewInt(b, "r");
       // Exit with a false condition falls through, so r becomes 1; the second Exit then leaves
       // before r = 2.
       b.Add(cmdExit, 0, {Expr("0")});
       Calc(b, "r = 1");
       b.Add(cmdExit, 0, {Expr("1")});
       Calc(b, "r = 2");
     },
     1},
    {"disabled commands and comments are skipped",
     [](TPageBuilder& b) {
       NewInt(b, "r");
       Calc(b, "r = 1");
       // Marks the just-added r = 1 as disabled in the page image, so the result 2 comes only from
       // r + 2; the Comment's text is never run, and the Ifdef does not stop the command after it.
       b.Image().commands.back().disabled = 1;
       b.Add(cmdComment, 0, {Str("r = 5")});
       b.Add(cmdIfdef, 0);
       Calc(b, "r = r + 2");
     },
     2},
};

class EngineFlow : public ::testing::TestWithParam<FlowCase> {};

// Each case gets a fresh rig, runs three ticks, and must end with no reported failure.
TEST_P(EngineFlow, RunsToTheExpectedValue) {
  EngineRig rig;
  TPageBuilder b;
  GetParam().build(b);
  rig.AddPage("main.qsb", b);
  rig.engine.Start("main.qsb");
  rig.Ticks(3);
  EXPECT_TRUE(rig.host.failures.empty());
  EXPECT_EQ(rig.Int("r"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, EngineFlow, ::testing::ValuesIn(kFlowCases),
                         [](const auto& info) {
                           std::string n;
                           // Turns the case name into a test name: every character that is not a
                           // letter or digit becomes an underscore, as googletest requires of
                           // parameter names.
                           for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(Engine, JumpAndCallWithArgumentsAndResult) {
  EngineRig rig;
  TPageBuilder main;
  NewStr(main, "got");
  NewStr(main, "res");
  // The second argument has no value and is left out.
  main.Add(cmdCall, 0, {Str("sub.qsb"), Int(1), Str("res"), Expr("1"), Exprs({"\"a\"", "", "1 + 2"})});
  Calc(main, "got = got ++ \"|back\"");
  main.Add(cmdJump, 0, {Str("other.qsb"), Int(0), Expr("1")});
  Calc(main, "got = \"not reached\"");
  rig.AddPage("main.qsb", main);

  // Built with PT_STR as its second argument; the test later stores a string through CallResult.
  TPageBuilder sub(kNewestPageVersion, PT_STR);
  Calc(sub, "got = \"skipped\"");  // the call enters at index 1
  // Waiting 1 keeps the callee running after the first tick, when the test inspects its frame.
  sub.Add(cmdWait, 0, {Expr(""), Expr("1")});
  rig.AddPage("sub.qsb", sub);

  TPageBuilder other;
  Calc(other, "got = got ++ \"|other\"");
  rig.AddPage("other.qsb", other);

  rig.engine.Start("main.qsb");
  rig.Tick();
  // One tick in: the caller's frame is on the stack and the current local id is 1, the callee's.
  ASSERT_EQ(rig.engine.ArgumentCount(), 2);
  EXPECT_EQ(rig.engine.Argument(0), "a");
  EXPECT_EQ(rig.engine.Argument(1), "3");
  EXPECT_EQ(rig.engine.Stack().Count(), 1);
  EXPECT_EQ(rig.vars.CurrentLocalId(), 1);
  // The callee's result goes to the result variable as a value: quotes and backslashes in it
  // are never compiled.
  ASSERT_NE(rig.engine.CallResult(), nullptr);
  rig.engine.CallResult()->SetStr("q\"uote\\ = 1");
  // The remaining ticks end the Wait, return into main with the result written, append |back, then
  // jump to other.qsb.
  rig.Ticks(3);
  EXPECT_TRUE(rig.host.failures.empty());
  EXPECT_EQ(rig.Str("res"), "q\"uote\\ = 1");
  EXPECT_EQ(rig.Str("got"), "|back|other");
  EXPECT_EQ(rig.engine.Stack().Count(), 0);
  EXPECT_EQ(rig.vars.CurrentLocalId(), 0);
}

TEST(Engine, CallResultIntoAnArrayElement) {
  EngineRig rig;
  TPageBuilder main;
  // a is made as an integer array of three elements before the page runs; the result text a[1]
  // names its second element.
  rig.vars.AddNamed(PT_INT, "a")->Value().SetDims({3});
  main.Add(cmdCall, 0, {Str("sub.qsb"), Int(0), Str("a[1]"), Expr("1")});
  rig.AddPage("main.qsb", main);
  TPageBuilder sub;
  sub.Add(cmdWait, 0, {Expr(""), Expr("1")});
  rig.AddPage("sub.qsb", sub);
  rig.engine.Start("main.qsb");
  rig.Tick();
  ASSERT_NE(rig.engine.CallResult(), nullptr);
  rig.engine.CallResult()->SetInt(42);
  rig.Ticks(3);
  TParamCollectionItem* a = rig.vars.FindVar("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Value().GetIntAt(1), 42);
}

TEST(Engine, MissingPagesMakeJumpAndCallFallThrough) {
  EngineRig rig;
  TPageBuilder main;
  NewInt(main, "r");
  // Neither a Jump nor a Call to a page the host cannot supply stops the script or reports a
  // failure; both fall through to r = 7.
  main.Add(cmdJump, 0, {Str("nowhere.qsb"), Int(0), Expr("1")});
  main.Add(cmdCall, 0, {Str("nowhere.qsb"), Int(0), Str(""), Expr("1")});
  Calc(main, "r = 7");
  rig.AddPage("main.qsb", main);
  rig.engine.Start("main.qsb");
  rig.Tick();
  EXPECT_EQ(rig.Int("r"), 7);
  EXPECT_TRUE(rig.host.failures.empty());
}

// Wait with time 100 at 30 ms frames: the first execution skips, then 100 → 70 → 40 → 10 →
// −20: the Wait completes on its fifth execution.
TEST(Engine, WaitCountsFramesAfterTheFirst) {
  EngineRig rig;
  rig.host.elapsed = 30;
  TPageBuilder b;
  NewInt(b, "r");
  b.Add(cmdWait, 0, {Expr(""), Expr("100")});
  Calc(b, "r = 1");
  rig.AddPage("main.qsb", b);
  rig.engine.Start("main.qsb");
  for (int tick = 1; tick <= 4; ++tick) {
    rig.Tick();
    EXPECT_EQ(rig.Int("r"), 0) << tick;
  }
  rig.Tick();
  EXPECT_EQ(rig.Int("r"), 1);
}

TEST(Engine, WaitWithAFalseConditionCompletesAtOnce) {
  EngineRig rig;
  TPageBuilder b;
  NewInt(b, "r");
  // A false first operand ends the Wait without counting its 100000 ms, so r = 1 has run after
  // only two ticks.
  b.Add(cmdWait, 0, {Expr("0"), Expr("100000")});
  Calc(b, "r = 1");
  rig.AddPage("main.qsb", b);
  rig.engine.Start("main.qsb");
  rig.Tick();
  rig.Tick();
  EXPECT_EQ(rig.Int("r"), 1);
}

// A page whose main script waits; the handler page counts its runs.
EngineRig& WaitingGame(EngineRig& rig, bool blocks) {
  // Starts main and runs one tick so the Wait is already pending when the caller posts events; the
  // Wait's third operand decides whether it holds events back.
  TPageBuilder main;
  NewInt(main, "r");
  NewInt(main, "h");
  main.Add(cmdWait, 0, {Expr(""), Expr("50"), Expr(blocks ? "1" : "0")});
  Calc(main, "r = r + 1");
  rig.AddPage("main.qsb", main);
  TPageBuilder click;
  Calc(click, "h = h + 1");
  click.Add(cmdLabel, 0, {Str("second")});
  Calc(click, "h = h + 10");
  rig.AddPage("click.qsb", click);
  rig.engine.Start("main.qsb");
  rig.Tick();
  return rig;
}

TEST(Engine, HandlerRunsInTheTickDuringANonBlockingWait) {
  EngineRig rig;
  WaitingGame(rig, false);
  // Post takes handler text, sender and arguments; the text names a .txt page with a label, and
  // the host's object list is set to hold the sender btn.
  rig.Post("click.txt:second", "btn", {"x"});
  rig.host.objects = {"btn"};
  rig.Tick();
  EXPECT_EQ(rig.Int("h"), 10);  // started at the label, extension replaced by qsb
  EXPECT_EQ(rig.host.queue.Size(), 0u);
  EXPECT_EQ(rig.engine.RunState(), 0);
  EXPECT_EQ(rig.Int("r"), 0);  // the Wait goes on where it was
  rig.Ticks(3);
  EXPECT_EQ(rig.Int("r"), 1);
}

TEST(Engine, BlockingWaitKeepsEventsQueued) {
  EngineRig rig;
  WaitingGame(rig, true);
  // While the blocking Wait is pending the event stays queued and click.qsb does not run.
  rig.Post("click.qsb");
  rig.Tick();
  EXPECT_EQ(rig.Int("h"), 0);
  EXPECT_EQ(rig.host.queue.Size(), 1u);
  rig.Ticks(4);  // the Wait ends, then the event runs
  EXPECT_EQ(rig.Int("r"), 1);
  // The handler ran from its first command this time: 1 then 10.
  EXPECT_EQ(rig.Int("h"), 11);
}

TEST(Engine, HandlerThatWaitsLetsTheNextEventRunNested) {
  EngineRig rig;
  TPageBuilder main;
  NewInt(main, "h1");
  NewInt(main, "h2");
  // A Wait with no operands never completes, so only the handlers make progress.
  main.Add(cmdWait, 0, {});  // waits for ever
  rig.AddPage("main.qsb", main);
  TPageBuilder first;
  Calc(first, "h1 = 1");
  first.Add(cmdWait, 0, {Expr(""), Expr("40")});
  Calc(first, "h1 = 2");
  rig.AddPage("first.qsb", first);
  TPageBuilder second;
  Calc(second, "h2 = h1 * 10 + 1");
  rig.AddPage("second.qsb", second);

  rig.engine.Start("main.qsb");
  rig.Tick();
  rig.Post("first.qsb", "a");
  rig.Post("second.qsb", "b");
  rig.host.objects = {"a", "b"};
  rig.Tick();
  // The first handler yielded in its Wait, which ends the tick.
  EXPECT_EQ(rig.Int("h1"), 1);
  EXPECT_EQ(rig.Int("h2"), 0);
  // RunState reads 2 while the first handler is suspended in its Wait, and 0 in the later checks
  // once nothing is pending.
  EXPECT_EQ(rig.engine.RunState(), 2);
  rig.Tick();
  // The second ran nested at level 2 while the first was still waiting.
  EXPECT_EQ(rig.Int("h2"), 11);
  EXPECT_EQ(rig.engine.Stack().Count(), 1);
  // The suspended first handler's sender, a, is current again once the nested second handler has
  // returned.
  EXPECT_EQ(rig.engine.SenderName(), "a");
  rig.Ticks(5);
  EXPECT_EQ(rig.Int("h1"), 2);
  EXPECT_EQ(rig.engine.RunState(), 0);
  EXPECT_EQ(rig.host.queue.Size(), 0u);
  EXPECT_EQ(rig.engine.Stack().Count(), 0);
}

TEST(Engine, ReturningIntoAnInterruptedWaitRestoresItsTime) {
  EngineRig rig;
  // 10 ms frames against a 45 ms Wait: the handler's tick still counts the Wait down once, and it
  // completes only when the count goes below zero.
  rig.host.elapsed = 10;
  TPageBuilder main;
  NewInt(main, "r");
  NewInt(main, "h");
  main.Add(cmdWait, 0, {Expr(""), Expr("45")});
  Calc(main, "r = 1");
  rig.AddPage("main.qsb", main);
  TPageBuilder click;
  Calc(click, "h = 1");
  rig.AddPage("click.qsb", click);
  rig.engine.Start("main.qsb");
  rig.Ticks(3);  // skip, 35, 25
  rig.Post("click.qsb");
  rig.Tick();  // the handler runs; the Wait continues at 25 and goes to 15
  EXPECT_EQ(rig.Int("h"), 1);
  rig.Tick();  // 5
  EXPECT_EQ(rig.Int("r"), 0);
  rig.Tick();  // -5
  EXPECT_EQ(rig.Int("r"), 1);
}

TEST(Engine, PCResetInAHandlerRedirectsTheMainScriptWhenItReturns) {
  EngineRig rig;
  TPageBuilder main;
  NewInt(main, "r");
  NewInt(main, "h");
  main.Add(cmdWait, 0, {});
  Calc(main, "r = 99");
  rig.AddPage("main.qsb", main);
  TPageBuilder click;
  // PCReset operands: page, start index and a flag. With 0 the handler runs on to h = 1 and the
  // main script, on return, resumes in next.qsb at index 1, skipping r = 1, so r = 0 + 2.
  click.Add(cmdPCReset, 0, {Str("next.qsb"), Int(1), Int(0)});
  Calc(click, "h = 1");  // the handler continues after the PCReset
  rig.AddPage("click.qsb", click);
  TPageBuilder next;
  Calc(next, "r = 1");
  Calc(next, "r = r + 2");
  rig.AddPage("next.qsb", next);
  rig.engine.Start("main.qsb");
  rig.Tick();
  rig.Post("click.qsb");
  rig.Post("click.qsb");
  rig.Tick();
  EXPECT_EQ(rig.Int("h"), 1);
  EXPECT_EQ(rig.Int("r"), 2);  // next.qsb from index 1
  EXPECT_EQ(rig.engine.CurrentPage()->Name(), "next.qsb");
}

TEST(Engine, ResetAllStartsAfreshAndEmptiesTheQueue) {
  EngineRig rig;
  TPageBuilder main;
  NewInt(main, "r");
  main.Add(cmdWait, 0, {});
  rig.AddPage("main.qsb", main);
  TPageBuilder click;
  // With the last operand 1 the engine starts over in next.qsb: the queued nothing.qsb event is
  // dropped and the call stack is left empty.
  click.Add(cmdPCReset, 0, {Str("next.qsb"), Int(0), Int(1)});
  rig.AddPage("click.qsb", click);
  TPageBuilder next;
  Calc(next, "r = 5");
  rig.AddPage("next.qsb", next);
  rig.engine.Start("main.qsb");
  rig.Tick();
  rig.Post("click.qsb");
  rig.Post("nothing.qsb");
  rig.Tick();
  rig.Tick();
  EXPECT_EQ(rig.Int("r"), 5);
  EXPECT_EQ(rig.host.queue.Size(), 0u);
  EXPECT_EQ(rig.engine.Stack().Count(), 0);
}

TEST(Engine, EventForAMissingPageStaysQueued) {
  EngineRig rig;
  TPageBuilder main;
  main.Add(cmdWait, 0, {});
  rig.AddPage("main.qsb", main);
  rig.engine.Start("main.qsb");
  // gone.qsb cannot be loaded, so its event is neither run nor removed and the engine stays out of
  // handler state.
  rig.Post("gone.qsb");
  rig.Ticks(2);
  EXPECT_EQ(rig.host.queue.Size(), 1u);
  EXPECT_EQ(rig.engine.RunState(), 0);
}

TEST(Engine, HandlerTextsSplitIntoPageAndLabel) {
  struct Case {
    std::string handler, page, label;
  } cases[] = {
      {"a.txt:lbl", "a.qsb", "lbl"},
      {"dir:x\\a.qsb", "dir:x\\a.qsb", ""},
      {"a.qsb", "a.qsb", ""},
      {"a.qsb:", "a.qsb", ""},
      {"d\\e.qsb:l:m", "d\\e.qsqsb", "m"},  // the last three characters go, whatever they are
      // ソ ends in the byte 0x5C, which is no folder separator; ： (81 46) holds no colon.
      {"\x83\x5C.qsb:\x83\x5C", "\x83\x5C.qsb", "\x83\x5C"},
      {"a\x81\x46" "b", "qsb", ""},
      {"ab", "qsb", ""},
  };
  // Worked case: in d\e.qsb:l:m the text after the last colon is the label m; the rest, d\e.qsb:l,
  // loses its last three characters to d\e.qs and gains qsb. A colon before a folder separator, as
  // in dir:x\a.qsb, does not split, and ab, shorter than three characters, leaves just qsb.
  for (const Case& c : cases) {
    std::string page, label;
    SplitHandler(c.handler, page, label);
    EXPECT_EQ(page, c.page) << c.handler;
    EXPECT_EQ(label, c.label) << c.handler;
  }
}

TEST(Engine, TheThirtyFirstPageEvictsTheLeastRecentlyUsed) {
  EngineRig rig;
  TPageBuilder empty;
  empty.Add(cmdWait, 0, {});
  // Thirty-two pages, p0 to p31, each the same single-Wait page.
  for (int i = 0; i <= 31; ++i) rig.AddPage("p" + std::to_string(i) + ".qsb", empty);
  rig.engine.Start("p0.qsb");
  std::weak_ptr<TPage> p1 = rig.engine.LoadPage("p1.qsb", true);
  for (int i = 2; i <= 30; ++i) rig.engine.LoadPage("p" + std::to_string(i) + ".qsb", true);
  // 31 pages: p0 (current, oldest) is kept beyond the limit.
  EXPECT_FALSE(p1.expired());
  // A thirty-first cached page besides p0 pushes out p1, the least recently loaded; p0 stays
  // because it is current.
  rig.engine.LoadPage("p31.qsb", true);
  EXPECT_TRUE(p1.expired());
  EXPECT_EQ(rig.engine.CurrentPage()->Name(), "p0.qsb");
  // A page someone still holds outlives its eviction.
  TPageRef held = rig.engine.LoadPage("p2.qsb", false);
  for (int i = 3; i <= 31; ++i) rig.engine.LoadPage("p" + std::to_string(i) + ".qsb", true);
  rig.engine.LoadPage("p1.qsb", true);
  EXPECT_EQ(held->Name(), "p2.qsb");
}

TEST(Engine, StoredStateRoundTripsMidWait) {
  TKoMemoryStream saved;
  {
    EngineRig rig;
    rig.host.elapsed = 10;
    TPageBuilder main;
    NewInt(main, "r");
    main.Add(cmdCall, 0, {Str("sub.qsb"), Int(0), Str(""), Expr("1"), Exprs({"\"arg\""})});
    Calc(main, "r = 1");
    rig.AddPage("main.qsb", main);
    TPageBuilder sub;
    sub.Add(cmdWait, 0, {Expr(""), Expr("100")});
    rig.AddPage("sub.qsb", sub);
    rig.engine.Start("main.qsb");
    rig.Ticks(4);  // skip, 90, 80, 70
    rig.engine.Save(saved);
  }
  EngineRig rig;
  rig.host.elapsed = 10;
  TPageBuilder main;
  NewInt(main, "r");
  main.Add(cmdCall, 0, {Str("sub.qsb"), Int(0), Str(""), Expr("1"), Exprs({"\"arg\""})});
  Calc(main, "r = 1");
  rig.AddPage("main.qsb", main);
  TPageBuilder sub;
  sub.Add(cmdWait, 0, {Expr(""), Expr("100")});
  rig.AddPage("sub.qsb", sub);
  // The second rig's store is given r before Load, so the resumed page has a variable to assign.
  rig.vars.AddNamed(PT_INT, "r");
  saved.Seek(0, SeekOrigin::Begin);
  // Loads as a version-144 record and must consume every byte; the frame, its argument and the
  // Wait's remaining 70 all come back.
  rig.engine.Load(saved, 144);
  EXPECT_EQ(saved.GetPosition(), saved.GetSize());
  EXPECT_EQ(rig.engine.Stack().Count(), 1);
  EXPECT_EQ(rig.engine.Argument(0), "arg");
  auto* wait = dynamic_cast<TComWait*>(rig.engine.CurrentPage()->Command(0));
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(wait->Remaining(), 70);
  // 70 less six 10 ms frames is 10, so the Wait still runs; the seventh tick reaches 0, the Wait
  // completes and the call returns to r = 1.
  rig.Ticks(6);
  EXPECT_EQ(rig.Int("r"), 0);
  rig.Tick();
  EXPECT_EQ(rig.Int("r"), 1);

  // Save and load again give the same bytes; a version-115 save reads no event level.
  TKoMemoryStream again;
  rig.engine.Save(again);
  // Drops the trailing four bytes, the event level, to make a version-115 record; after loading it
  // the engine reports level 2.
  TKoMemoryStream old(std::vector<uint8_t>(again.Bytes().begin(), again.Bytes().end() - 4));
  rig.engine.Load(old, 115);
  EXPECT_EQ(rig.engine.EventLevel(), 2);
}

TEST(Engine, StoredStateIsCheckedWithoutAnEngineFailingWhereLoadingFails) {
  EngineRig rig;
  rig.engine.Arguments() = {"x"};
  // One frame built by hand with every field filled, a saved-state blob and a result value
  // included, so the record holds each optional part.
  TStack& f = rig.engine.Stack().Push();
  f.pageName = "main.qsb";
  f.returnCounter = 3;
  f.arguments = {"a", "b"};
  f.resultVariable = "r";
  f.savedState = std::make_unique<TKoMemoryStream>(std::vector<uint8_t>{1, 2, 3, 4, 5});
  f.resultValue = NewParam(PT_STR);
  f.resultValue->SetStr("done");
  TKoMemoryStream saved;
  rig.engine.Save(saved);
  const std::vector<uint8_t> bytes = saved.Bytes();
  {
    // Loaded and saved again: the same bytes, the frame's state and result value included.
    EngineRig loader;
    TKoMemoryStream in(bytes), again;
    loader.engine.Load(in, 144);
    ASSERT_EQ(loader.engine.Stack().Count(), 1);
    EXPECT_EQ(loader.engine.Stack().Frame(0).resultValue->AsStr(), "done");
    loader.engine.Save(again);
    EXPECT_EQ(again.Bytes(), bytes);
  }

  // Every cut of the record, and the whole: checking fails exactly where loading does, and
  // stops where loading stops. A version-115 record has no event level.
  for (const int32_t version : {144, 115}) {
    // A version-115 record is the same bytes without the final four of the event level.
    const size_t size = version == 144 ? bytes.size() : bytes.size() - 4;
    for (size_t cut = 0; cut <= size; ++cut) {
      const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
      TKoMemoryStream loaded(part), checked(part);
      EngineRig loader;
      bool loadFails = false, checkFails = false;
      try {
        loader.engine.Load(loaded, version);
      } catch (const std::exception&) {
        loadFails = true;
      }
      try {
        RecordReader r(checked);
        TCallMan::CheckRecord(r, version);
      } catch (const std::exception&) {
        checkFails = true;
      }
      EXPECT_EQ(checkFails, loadFails) << version << " cut " << cut;
      // Every strictly shorter prefix must fail to load and the whole record must load; where both
      // succeed the checker must stop at the loader's position.
      EXPECT_EQ(loadFails, cut < size) << version << " cut " << cut;
      if (!loadFails) {
        EXPECT_EQ(checked.GetPosition(), loaded.GetPosition()) << version;
      }
    }
  }

  // A result value of an unknown type fails both ways.
  std::vector<uint8_t> bad = bytes;
  // The last frame's type byte, before its value (no dimensions, one element, "done") and the
  // event level.
  const size_t typeAt = bytes.size() - 4 - (4 + 4 + 4 + 4) - 1;
  ASSERT_EQ(bad[typeAt], PT_STR);
  // The type byte is overwritten with 9, a type neither path accepts; both Load and CheckRecord
  // must throw.
  bad[typeAt] = 9;
  TKoMemoryStream loaded(bad), checked(bad);
  EngineRig loader;
  EXPECT_THROW(loader.engine.Load(loaded, 144), std::exception);
  RecordReader r(checked);
  EXPECT_THROW(TCallMan::CheckRecord(r, 144), std::exception);
}

TEST(Engine, WaitStateRecordsWithoutTheTagStillLoad) {
  // A record written before the tag existed: two integers, no flag.
  testkit::Bytes b;
  // 123 as the remaining time, then a second integer; no tag or blocking flag follows.
  b.i32(123).i32(0);
  TKoMemoryStream s(b.b);
  TPageBuilder page;
  page.Add(cmdWait, 0, {Expr(""), Expr("5")});
  TPage p;
  p.LoadFromImage("x.qsb", page.Image());
  auto* wait = static_cast<TComWait*>(p.Command(0));
  wait->LoadState(s);
  EXPECT_EQ(wait->Remaining(), 123);
  EXPECT_FALSE(wait->BlocksEvents());
  // LoadState reads exactly the two 4-byte integers and falls back to a non-blocking Wait.
  EXPECT_EQ(s.GetPosition(), 8);
}

TEST(Engine, PagesFromOldAndNewToolsAndDamagedPages) {
  {
    EngineRig rig;
    // Version 102 is refused at Start: the engine ends abnormally, shows one warning naming the
    // page and asks the host to close.
    TPageBuilder old(102);
    rig.AddPage("old.qsb", old);
    rig.engine.Start("old.qsb");
    EXPECT_TRUE(rig.engine.Terminated());
    EXPECT_TRUE(rig.engine.AbnormalEnd());
    ASSERT_EQ(rig.host.warnings.size(), 1u);
    EXPECT_EQ(rig.host.warnings[0], std::string(kCaptionWarning) + "|old.qsb\r\n" + kMsgRebuildPage);
    EXPECT_EQ(rig.host.closeRequests, 1);
  }
  {
    EngineRig rig;
    // Version 118 passes Start but fails on the first tick, with a failure message naming the page
    // and its version.
    TPageBuilder newer(118);
    rig.AddPage("new.qsb", newer);
    rig.engine.Start("new.qsb");
    rig.Tick();
    // A page from a newer tool ends the game with a report naming it.
    EXPECT_TRUE(rig.engine.Terminated());
    ASSERT_EQ(rig.host.failures.size(), 1u);
    EXPECT_NE(rig.host.failures[0].message.find("new.qsb: page version 118"), std::string::npos);
  }
  {
    EngineRig rig;
    TPageBuilder main;
    main.Add(cmdJump, 0, {Str("bad.qsb"), Int(0), Expr("1")});
    main.Image().commands.back().line = 77;
    rig.AddPage("main.qsb", main);
    TPageBuilder bad;
    Calc(bad, "x = 1");
    std::vector<uint8_t> bytes = bad.Bytes();
    // Cutting three bytes off the end damages bad.qsb; the failure is reported against the jumping
    // command in main.qsb, with the damaged page named in the message.
    bytes.resize(bytes.size() - 3);
    rig.host.pages["bad.qsb"] = bytes;
    rig.engine.Start("main.qsb");
    rig.Tick();
    EXPECT_TRUE(rig.engine.Terminated());
    ASSERT_EQ(rig.host.failures.size(), 1u);
    EXPECT_EQ(rig.host.failures[0].page, "main.qsb");
    EXPECT_EQ(rig.host.failures[0].line, 77);
    EXPECT_NE(rig.host.failures[0].message.find("bad.qsb"), std::string::npos);
  }
}

TEST(Engine, FailingCommandEndsTheGameWithAReport) {
  EngineRig rig;
  TPageBuilder main;
  NewInt(main, "r");
  // A VarNew with an empty name fails on the page's second line; the game ends there and r = 1
  // never runs.
  main.Add(cmdVarNew, 0, {Str(""), Int(PT_INT), Expr("1"), Int(0)});
  Calc(main, "r = 1");
  rig.AddPage("main.qsb", main);
  rig.engine.Start("main.qsb");
  rig.Ticks(2);
  EXPECT_TRUE(rig.engine.Terminated());
  EXPECT_EQ(rig.Int("r"), 0);
  ASSERT_EQ(rig.host.failures.size(), 1u);
  EXPECT_EQ(rig.host.failures[0].line, 2);
  EXPECT_EQ(rig.host.failures[0].message, msg::kMsgNoName);
}

// Disabling and enabling a command of a loaded page takes effect on its next run.
TEST(Engine, CommandsDisabledAfterLoadingAreSkipped) {
  EngineRig rig;
  TPageBuilder main;
  NewInt(main, "r");
  Calc(main, "r = r + 1");
  Calc(main, "r = r + 10");
  main.Image().commands.back().disabled = 1;
  rig.AddPage("main.qsb", main);
  // Loads the page first so its commands can be changed before Start runs it: index 1, r + 1, is
  // turned off and index 2, r + 10, turned back on, giving 10.
  const TPageRef page = rig.engine.LoadPage("main.qsb", false);
  page->Command(1)->SetDisabled(true);
  page->Command(2)->SetDisabled(false);
  rig.engine.Start("main.qsb");
  rig.Tick();
  EXPECT_TRUE(rig.host.failures.empty());
  EXPECT_EQ(rig.Int("r"), 10);
}

TEST(Engine, VarNewKeepsStatusVariablesAndReinitialisesOthers) {
  EngineRig rig;
  TPageBuilder main;
  // Scope 3 keeps st at its first value 5 when the VarNew repeats; scope 0 reruns the initialiser,
  // and the integer 7 stored in a string variable reads back as 7. The VarDel of an unknown name
  // runs as part of the same tick.
  main.Add(cmdVarNew, 0, {Str("st"), Int(PT_INT), Expr("5"), Int(3)});
  main.Add(cmdVarNew, 0, {Str("g"), Int(PT_STR), Expr("5"), Int(0)});
  main.Add(cmdVarNew, 0, {Str("st"), Int(PT_INT), Expr("6"), Int(3)});
  main.Add(cmdVarNew, 0, {Str("g"), Int(PT_STR), Expr("6 + 1"), Int(0)});
  main.Add(cmdVarDel, 0, {Str("nothing")});
  rig.AddPage("main.qsb", main);
  rig.engine.Start("main.qsb");
  rig.Tick();
  EXPECT_EQ(rig.Int("st"), 5);
  EXPECT_EQ(rig.Str("g"), "7");
}

TEST(Engine, LocalsDieWithTheirFrame) {
  EngineRig rig;
  TPageBuilder main;
  NewInt(main, "seen", "-1");
  main.Add(cmdCall, 0, {Str("sub.qsb"), Int(0), Str(""), Expr("1")});
  rig.AddPage("main.qsb", main);
  TPageBuilder sub;
  // Scope 2 makes loc local to sub.qsb's frame: main sees 3 through seen, but after the return the
  // name is gone.
  sub.Add(cmdVarNew, 0, {Str("loc"), Int(PT_INT), Expr("3"), Int(2)});
  Calc(sub, "seen = loc");
  rig.AddPage("sub.qsb", sub);
  rig.engine.Start("main.qsb");
  rig.Tick();
  EXPECT_EQ(rig.Int("seen"), 3);
  EXPECT_EQ(rig.vars.FindVar("loc"), nullptr);
}

TEST(Engine, RequestsResetAndTerminate) {
  EngineRig rig;
  TPageBuilder main;
  // GameSave operands: slot expression, page, a number and a caption expression; the host receives
  // them as save 3 cap after.qsb 4. The empty GameLoad slot is passed on as load 0.
  main.Add(cmdGameSave, 0, {Expr("3"), Str("after.qsb"), Int(4), Expr("\"cap\"")});
  main.Add(cmdGameLoad, 0, {Expr("")});
  main.Add(cmdReset, 0, {Str("two.qsb"), Int(0), Int(0)});
  rig.AddPage("main.qsb", main);
  TPageBuilder two;
  two.Add(cmdTerminate, 0);
  Calc(two, "x = 1");
  rig.AddPage("two.qsb", two);
  rig.vars.AddNamed(PT_INT, "gone");
  rig.engine.Start("main.qsb");
  rig.Tick();  // the save ends the tick
  rig.Tick();  // so does the load
  ASSERT_EQ(rig.host.requests.size(), 2u);
  EXPECT_EQ(rig.host.requests[0], "save 3 cap after.qsb 4");
  EXPECT_EQ(rig.host.requests[1], "load 0");
  // The third tick runs the Reset: the host counts one reset, gone is cleared, and two.qsb starts
  // with Terminate, a normal end that leaves x uncreated.
  rig.Tick();
  EXPECT_EQ(rig.host.resets, 1);
  EXPECT_EQ(rig.vars.FindVar("gone"), nullptr);
  EXPECT_TRUE(rig.engine.Terminated());
  EXPECT_FALSE(rig.engine.AbnormalEnd());
  EXPECT_EQ(rig.engine.Pc(), 0);  // Terminate stays on itself
  EXPECT_EQ(rig.vars.FindVar("x"), nullptr);
}

TEST(Engine, TraceLinesOncePerCommand) {
  EngineRig rig;
  std::vector<std::string> lines;
  rig.engine.SetTraceSink([&](std::string_view l) { lines.emplace_back(l); });
  TPageBuilder main;
  main.Add(cmdWait, 0, {Expr(""), Expr("40")});
  rig.AddPage("main.qsb", main);
  // The one trace line must carry 0x1234, 16 above this starting clock, as eight hex digits, then
  // the page and the command's 1-based line; four ticks of one Wait give a single line.
  rig.host.clock = 0x1234 - 16;
  rig.engine.Start("main.qsb");
  rig.Ticks(4);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "00001234 : main.qsb(1)");
}

// The pages an engine loads make the scene's codes through the factory it was given, and
// only through it: an engine without one runs them as commands that only advance.
class RecordingFactory : public TCommandFactory {
 public:
  // Records page:pc each time it runs, then lets the base command advance pc.
  class Marker : public TCommand {
   public:
    Marker(TComList* list, std::vector<std::string>& ran) : TCommand(list), ran_(ran) {}
    void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override {
      ran_.push_back(page->Name() + ":" + std::to_string(pc));
      TCommand::Execute(engine, page, pc);
    }

   private:
    std::vector<std::string>& ran_;
  };
  // Every code the engine asks for is logged; only cmdSetProp gets a Marker, and nullptr for any
  // other code leaves the engine to use a command that only advances.
  std::unique_ptr<TCommand> MakeCommand(TComList* list, uint8_t code) const override {
    made.push_back(code);
    return code == cmdSetProp ? std::make_unique<Marker>(list, ran) : nullptr;
  }
  // mutable because MakeCommand is const yet must log what it was asked and what ran.
  mutable std::vector<uint8_t> made;
  mutable std::vector<std::string> ran;
};

TEST(EngineCommands, SceneCodesAreMadeByTheFactoryTheEngineIsGiven) {
  TPageBuilder b;
  NewInt(b, "r");
  b.Add(cmdSetProp, 0, {Expr("\"box\""), Expr("1"), Expr("2")});
  b.Add(cmdObjDel, 0, {Expr("\"box\"")});  // refused by the factory: only advances
  Calc(b, "r = 7");

  RecordingFactory factory;
  EngineRig with;
  // A second engine on the rig's host and context, given the factory and the rig's variable store;
  // Run is called directly instead of through ticks.
  TCallMan engine{with.host, with.ctx, &factory};
  engine.Stack().SetVars(&with.vars);
  with.AddPage("p.qsb", b);
  engine.Start("p.qsb");
  engine.Run();
  EXPECT_EQ(factory.made, (std::vector<uint8_t>{cmdSetProp, cmdObjDel}));
  // Only the SetProp at index 1 ran as a Marker; ObjDel only advanced, and r = 7 still ran.
  EXPECT_EQ(factory.ran, std::vector<std::string>{"p.qsb:1"});
  EXPECT_EQ(with.Int("r"), 7);

  EngineRig without;  // its engine has no factory
  without.AddPage("p.qsb", b);
  without.engine.Start("p.qsb");
  without.engine.Run();
  EXPECT_EQ(without.Int("r"), 7);
  // The engine without a factory never consulted this one, so its log still holds the first two
  // codes.
  EXPECT_EQ(factory.made.size(), 2u);
}

}  // namespace
}  // namespace qubo
