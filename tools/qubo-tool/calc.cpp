// qubo-tool calc: compiles and evaluates expressions over one fresh variable table.

#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "data/dbfuncs.h"
#include "data/dbs.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "script/exprcodes.h"
#include "script/exprcompiler.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "script/paramvar.h"
#include "script/scripthost.h"
#include "script/sysfuncman.h"
#include "script/sysvars.h"
#include "support/encoding.h"
#include "support/errors.h"
#include "support/sjis.h"

namespace qubo::tool {
namespace {

const char* const kName = "calc";

// Prints the help to standard error and returns 2, the exit code for bad arguments; the --help
// path in CalcMain throws that value away and returns 0.
int Usage() {
  std::fprintf(stderr,
               "usage: qubo-tool calc [--dump] [--var NAME=TYPE[DIMS][:VALUES]]... EXPR...\n"
               "Compiles and runs each EXPR in order over one variable table and prints the type\n"
               "and value of its result (of the assigned variable for an assignment), or the error.\n"
               "The table starts with the system variables (@Pi, @Year, @TextDelay, ...); built-in\n"
               "functions and table functions run as in a game over one empty table database;\n"
               "dates and times read the system clock, there is no scene, call stack or screen.\n"
               "  --dump   also print the compiled operations of each EXPR\n"
               "  --var    declare a variable first: TYPE is int, float, flag or str; DIMS such as\n"
               "           [3] or [2,3] make an array; VALUES are element texts separated by ','\n"
               "example: qubo-tool calc --var a=int[3]:1,2,3 'x' 'a[1] * 10'\n");
  return 2;
}

// The engine keeps text in code page 932, so every message and value goes through this before it
// is printed.
std::string Out(const std::string& cp932) { return Cp932ToUtf8(cp932); }

// Any type code other than the four scalar kinds prints as "ref".
const char* TypeWord(uint8_t type) {
  switch (type) {
    case PT_INT: return "int";
    case PT_FLOAT: return "float";
    case PT_BOOL: return "flag";
    case PT_STR: return "str";
    default: return "ref";
  }
}

// Each type takes two spellings; -1 marks an unknown word, which Declare reports.
int TypeFromWord(const std::string& w) {
  if (w == "int" || w == "integer") return PT_INT;
  if (w == "float" || w == "real") return PT_FLOAT;
  if (w == "flag" || w == "bool") return PT_BOOL;
  if (w == "str" || w == "string") return PT_STR;
  return -1;
}

// Strings in quotes, with line breaks and tabs written as \r, \n and \t so that every result
// stays on one line.
std::string ElementText(const TCustomParam& v, int32_t i) {
  // GetStrAt gives every element type a text form, but only strings are quoted and escaped.
  // Stepping with sjis::Next and testing for single-byte characters keeps the second byte of a
  // double-byte character from being taken as a control character.
  const std::string s = v.GetStrAt(i);
  if (v.ParamType() != PT_STR) return s;
  std::string out = "\"";
  for (size_t k = 0; k < s.size(); k = sjis::Next(s, k)) {
    const size_t n = sjis::CharLen(s, k);
    if (n == 1 && s[k] == '\r') {
      out += "\\r";
    } else if (n == 1 && s[k] == '\n') {
      out += "\\n";
    } else if (n == 1 && s[k] == '\t') {
      out += "\\t";
    } else {
      out.append(s, k, n);
    }
  }
  return out + "\"";
}

// "int 7", "str \"abc\"", "int[2,3] 0, 1, 2, 3, 4, 5"
std::string Describe(const TCustomParam& v) {
  std::string out = TypeWord(v.ParamType());
  // A value with no dimension list and one element prints as a scalar. Anything else prints its
  // dimensions and then all its elements in index order, so int[2,3] lists six values.
  if (v.DimList().empty() && v.Count() == 1) return out + " " + ElementText(v, 0);
  out += "[";
  for (int32_t k = 0; k < v.DimCount(); ++k) out += (k ? "," : "") + std::to_string(v.Dim(k));
  out += "]";
  for (int32_t i = 0; i < v.Count(); ++i) out += (i ? ", " : " ") + ElementText(v, i);
  return out;
}

// Parses NAME=TYPE[DIMS][:VALUES] and declares it as a global. Any error is reported through Fail
// and returns false, and CalcMain then stops with 2. The name ends at the first '=', so a name
// cannot hold one.
bool Declare(TParamCollection& vars, const std::string& decl) {
  const size_t eq = decl.find('=');
  if (eq == std::string::npos || eq == 0) {
    Fail(kName, "--var wants NAME=TYPE[DIMS][:VALUES], got '" + decl + "'", 2);
    return false;
  }
  const auto name = Utf8ToCp932(decl.substr(0, eq));
  std::string rest = decl.substr(eq + 1);
  std::string values;
  bool hasValues = false;
  // Only the first ':' splits, so later colons stay inside VALUES.
  if (const size_t colon = rest.find(':'); colon != std::string::npos) {
    values = rest.substr(colon + 1);
    rest.resize(colon);
    hasValues = true;
  }
  std::vector<int32_t> dims;
  // The dimension list is the text between the first '[' and a closing ']' that must be the last
  // character. For example, "int[2,3]" leaves "int" as the type and gives dims {2,3}.
  if (const size_t open = rest.find('['); open != std::string::npos) {
    if (rest.back() != ']') {
      Fail(kName, "bad dimensions in '" + decl + "'", 2);
      return false;
    }
    std::string list = rest.substr(open + 1, rest.size() - open - 2);
    rest.resize(open);
    size_t start = 0;
    // An empty part reaches std::stoi, which throws, so "[]" and "[2,]" are rejected as bad
    // dimensions.
    while (start <= list.size()) {
      const size_t comma = list.find(',', start);
      const std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      try {
        dims.push_back(std::stoi(part));
      } catch (...) {
        Fail(kName, "bad dimensions in '" + decl + "'", 2);
        return false;
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // The type is checked before the name's encoding, so an unknown type is reported first.
  const int type = TypeFromWord(rest);
  if (type < 0) {
    Fail(kName, "unknown type '" + rest + "' (int, float, flag or str)", 2);
    return false;
  }
  // Utf8ToCp932 gives no value when the name has a character that code page 932 lacks.
  if (!name) {
    Fail(kName, "the name '" + decl.substr(0, eq) + "' has no code page 932 form", 2);
    return false;
  }
  try {
    // Exceptions from declaring, sizing or filling the variable are caught below, and their code
    // page 932 messages are converted for printing.
    TCustomParam& v = vars.Declare(*name, static_cast<uint8_t>(type), VarScope::Global).var->Value();
    if (!dims.empty()) v.SetDims(dims);
    if (hasValues) {
      // Values are converted lossily, unlike the name, so an unrepresentable character does not
      // fail the declaration.
      const std::string text = Utf8ToCp932Lossy(values);
      int32_t i = 0;
      size_t start = 0;
      for (;;) {
        // Separators are found on character boundaries only.
        size_t comma = sjis::FindChar(text, ',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // A scalar takes the whole VALUES text, commas included: "x=str:a,b" sets x to "a,b".
        if (dims.empty()) {
          v.SetStr(text);
          break;
        }
        // Array elements are filled from index 0 in order. For example, int[3]:1,2,3 sets elements
        // 0, 1 and 2 from the texts "1", "2" and "3", and SetStrAt converts each text to the
        // element type.
        v.SetStrAt(i++, part);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  } catch (const std::exception& e) {
    Fail(kName, "--var " + decl + ": " + Out(e.what()), 2);
    return false;
  }
  return true;
}

// What the system variables see from calc: the system's clock (dates and times) and the
// installed fonts; no scene, call stack, screen or dialogs.
class CalcPlatform final : public platform::Platform {
 public:
  // The headless platform is built with system fonts on. Every service except the clock is
  // forwarded to it.
  CalcPlatform() : clock_(platform::MakeSystemClock()), rest_(platform::MakeHeadlessPlatform(Options())) {}
  platform::Clock& GetClock() override { return *clock_; }
  platform::Dialogs& GetDialogs() override { return rest_->GetDialogs(); }
  platform::Shell& GetShell() override { return rest_->GetShell(); }
  platform::Display& GetDisplay() override { return rest_->GetDisplay(); }
  platform::Input& GetInput() override { return rest_->GetInput(); }
  platform::FontSource& GetFonts() override { return rest_->GetFonts(); }

 private:
  static platform::HeadlessOptions Options() {
    platform::HeadlessOptions o;
    o.systemFonts = true;
    return o;
  }
  std::unique_ptr<platform::Clock> clock_;
  std::unique_ptr<platform::HeadlessPlatform> rest_;
};

// The only override hands out the CalcPlatform that this host owns. The variable table and the
// built-in functions reach the clock and fonts through it.
class CalcHost final : public TScriptHost {
 public:
  platform::Platform* Platform() override { return &platform_; }

 private:
  CalcPlatform platform_;
};

// The variable an expression assigns last (a temporary's name when it assigns an element).
std::string AssignedName(const TQuboParser& p) {
  // Only the last operation counts. It must be an ocTo whose destination is not kArgName;
  // otherwise nothing was assigned and the result is empty.
  const auto& ops = p.Operations();
  if (ops.empty() || ops.back().code != ocTo || ops.back().destination == kArgName) return {};
  const std::string& dest = ops.back().destination;
  // A destination that is not a temporary is the assigned variable itself.
  if (!IsTempName(dest)) return dest;
  // For a temporary, the ocDimTo that wrote it names the variable through its first operand, an
  // operand with no stored type. If no such operation exists, the result is empty.
  for (const TOpeData& op : ops) {
    if (op.code == ocDimTo && op.destination == dest && !op.operands.empty() &&
        op.operands[0]->StoredType() == PT_NONE) {
      return static_cast<const TParamVar&>(*op.operands[0]).Name();
    }
  }
  return {};
}

// All --var declarations are made while the arguments are parsed, before any expression is
// compiled. The expressions then run in order over the same table, so a variable assigned by one
// is seen by the ones after it. Returns 2 for usage errors, 1 if any expression failed, else 0.
int CalcMain(const Args& args) {
  bool dump = false;
  // The table starts as the player's does, with the system variables.
  TParamCollection vars(&AddSystemVars);
  CalcHost host;
  vars.SetSystemHost(&host);
  std::vector<std::string> texts;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return Usage(), 0;
    if (a == "--dump") {
      dump = true;
    } else if (a == "--var") {
      // A --var with nothing after it is a usage error.
      if (i + 1 >= args.size()) return Usage();
      if (!Declare(vars, args[++i])) return 2;
    } else if (a.rfind("--var=", 0) == 0) {
      if (!Declare(vars, a.substr(6))) return 2;
    } else if (a == "--") {
      // Everything after "--" is an expression, even text that starts with "--".
      texts.insert(texts.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
      break;
    } else {
      // Any other argument, including an unknown option, is taken as an expression.
      texts.push_back(a);
    }
  }
  if (texts.empty()) return Usage();

  // The built-in functions and the table functions, wired as a game wires them.
  TDBManager tables;
  TDBFunctions tableFunctions(&tables);
  TSysFuncMan functions(vars, &tableFunctions, &host);

  TExprContext context;
  context.vars = &vars;
  context.functions = &functions;
  // The functions and the context point at each other. The context must be set before any
  // expression executes.
  functions.SetContext(&context);
  int failures = 0;
  for (const std::string& utf8 : texts) {
    // An expression that cannot be encoded counts as a failure, and the loop goes on to the next
    // one.
    const auto text = Utf8ToCp932(utf8);
    if (!text) {
      std::printf("error: the text has no code page 932 form\n");
      ++failures;
      continue;
    }
    TQuboParser expression;
    try {
      // The compiler starts from the context's tempFloor. Its stored form is then loaded into a
      // fresh parser, which is what executes. Errors from compiling or loading are printed and
      // counted.
      TBuildQuboParser compiler(context.tempFloor);
      compiler.Compile(*text);
      if (dump) std::printf("%s", Out(DumpOperations(compiler.Operations())).c_str());
      expression.LoadFromStored(compiler.ToStored());
    } catch (const std::exception& e) {
      std::printf("error: %s\n", Out(e.what()).c_str());
      ++failures;
      continue;
    }
    // Run-time errors come back as false, with the text in LastError.
    if (!expression.Execute(context)) {
      std::printf("error: %s\n", Out(expression.LastError()).c_str());
      ++failures;
      continue;
    }
    // A direct result is printed first. Otherwise the assigned variable is looked up in the table,
    // and if neither exists the line is "(no value)".
    if (const TCustomParam* r = expression.Result()) {
      std::printf("%s\n", Out(Describe(*r)).c_str());
    } else if (const std::string name = AssignedName(expression); !name.empty()) {
      const TParamCollectionItem* v = vars.FindVar(name);
      std::printf("%s\n", v ? Out(Describe(v->Value())).c_str() : "(no value)");
    } else {
      std::printf("(no value)\n");
    }
  }
  return failures == 0 ? 0 : 1;
}

// Registers the command under kName with its entry point.
const Registration reg{kName, "compile and evaluate expressions", &CalcMain};

}  // namespace
}  // namespace qubo::tool
