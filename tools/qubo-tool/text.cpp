// qubo-tool text: parses message markup into a document and prints its glyphs.

#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "support/encoding.h"
#include "text/koword.h"
#include "text/markupdump.h"

namespace qubo::tool {
namespace {

const char* const kName = "text";

int Usage() {
  std::fprintf(stderr,
               "usage: qubo-tool text parse [--var NAME=TYPE:VALUE]... [--force] [--raw] MARKUP...\n"
               "Parses the markup (the arguments are its lines) into a document, expands its\n"
               "variables and prints one line per glyph: index, kind code, kind name, what it\n"
               "holds and its style where it differs from the start of a parse.\n"
               "  --var    declare a variable first: TYPE is int, float, flag or str\n"
               "  --force  expand HISTCHAR glyphs too, as the message history does\n"
               "  --raw    print the glyphs as parsed, without expanding variables\n"
               "example: qubo-tool text parse --var name=str:Alice 'Hello <B><VAR NAME=name></B>!'\n");
  return 2;
}

bool Declare(TParamCollection& vars, const std::string& decl) {
  const size_t eq = decl.find('=');
  const size_t colon = decl.find(':', eq == std::string::npos ? 0 : eq);
  if (eq == std::string::npos || eq == 0 || colon == std::string::npos) {
    Fail(kName, "--var wants NAME=TYPE:VALUE, got '" + decl + "'", 2);
    return false;
  }
  const std::string type = decl.substr(eq + 1, colon - eq - 1);
  uint8_t code;
  if (type == "int") {
    code = PT_INT;
  } else if (type == "float") {
    code = PT_FLOAT;
  } else if (type == "flag") {
    code = PT_BOOL;
  } else if (type == "str") {
    code = PT_STR;
  } else {
    Fail(kName, "unknown type '" + type + "' (int, float, flag or str)", 2);
    return false;
  }
  const auto name = Utf8ToCp932(decl.substr(0, eq));
  if (!name) {
    Fail(kName, "the name '" + decl.substr(0, eq) + "' has no code page 932 form", 2);
    return false;
  }
  try {
    vars.Declare(*name, code, VarScope::Global).var->Value().SetStr(Utf8ToCp932Lossy(decl.substr(colon + 1)));
  } catch (const std::exception& e) {
    Fail(kName, "--var " + decl + ": " + Cp932ToUtf8(e.what()), 2);
    return false;
  }
  return true;
}

int TextMain(const Args& args) {
  if (args.empty() || args[0] != "parse") return Usage();
  TParamCollection vars;
  bool force = false, raw = false;
  std::vector<std::string> lines;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return Usage(), 0;
    if (a == "--var") {
      if (i + 1 >= args.size()) return Usage();
      if (!Declare(vars, args[++i])) return 2;
    } else if (a == "--force") {
      force = true;
    } else if (a == "--raw") {
      raw = true;
    } else {
      lines.push_back(Utf8ToCp932Lossy(a));
    }
  }
  if (lines.empty()) return Usage();

  TExprContext& context = GlobalExprContext();
  const TExprContext saved = context;
  context.vars = &vars;
  struct Restore {
    TExprContext& c;
    TExprContext s;
    ~Restore() { c = s; }
  } restore{context, saved};

  TKoWord doc;
  int code = 0;
  try {
    doc.SetText(lines);
  } catch (const std::exception& e) {
    // The glyphs before the failing tag stay; show them after the error.
    std::printf("error: %s\n", Cp932ToUtf8(e.what()).c_str());
    code = 1;
  }
  if (!raw) doc.ExpandVars(0, -1, force);
  const int32_t delay = vars.Globals().textDelay;
  for (int32_t i = 0; i < doc.Count(); ++i) {
    const TWdGlyph& g = *doc.Glyph(i);
    std::printf("%4d %2d %s\n", i, g.Kind(), Cp932ToUtf8(DescribeGlyph(g, delay)).c_str());
  }
  return code;
}

const Registration reg{kName, "parse message markup and print its glyphs", &TextMain};

}  // namespace
}  // namespace qubo::tool
