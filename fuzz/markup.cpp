// Fuzzes message markup: the input's lines (split at LF) are parsed into a document, its
// variables are expanded over a scratch variable table, the glyphs are copied into a second
// document, and collapsing must give back exactly the glyph list of the parse.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/expreval.h"
#include "script/paramcollection.h"
#include "support/errors.h"
#include "text/koword.h"
#include "text/markupdump.h"

namespace {

using namespace qubo;

constexpr size_t kMaxInput = 4096;

TParamCollection& ScratchVars() {
  static TParamCollection vars;
  static bool filled = false;
  if (!filled) {
    vars.AddNamed(PT_INT, "i")->Value().SetInt(7);
    vars.AddNamed(PT_STR, "s")->Value().SetStr("a\rb\x01" "c");
    vars.AddNamed(PT_STR, "k")->Value().SetStr("\x8A\xBF\x81");
    filled = true;
  }
  return vars;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "markup fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += static_cast<char>(data[i]);
    }
  }
  TExprContext context;
  context.vars = &ScratchVars();
  context.functions = nullptr;  // every call fails: nothing reaches files or the system

  TKoWord doc;
  doc.context = &context;
  try {
    doc.SetText(lines);
  } catch (const QuboError&) {
    // An anchor without HREF: the glyphs before it stay and are used below.
  }
  for (int32_t i = 0; i < doc.Count(); ++i) Check(doc.Glyph(i)->Index() == i, "index after parse");
  const std::string parsed = DumpGlyphs(doc);
  const int32_t decorations = doc.Decorations().Count();

  doc.ExpandVars(0, -1, size % 2 == 0);
  for (int32_t i = 0; i < doc.Count(); ++i) Check(doc.Glyph(i)->Index() == i, "index after expansion");
  int32_t weights = 0;
  for (int32_t i = 0; i < doc.Count(); ++i) weights += doc.Glyph(i)->CharWeight();
  Check(doc.GlyphIndexOfCharPos(weights + 1) == -1, "position past the end");

  TKoWord copy;
  copy.CopyGlyphs(doc, static_cast<int32_t>(size % 3) - 1, -1);
  std::vector<std::string> remembered;
  doc.CollectRemembered(remembered);

  doc.CollapseVars(-1, -1);
  Check(DumpGlyphs(doc) == parsed, "collapse restores the parse");
  Check(doc.Decorations().Count() == decorations, "decorations after collapse");
  doc.Clear();
  Check(doc.Decorations().Count() == 0, "decorations after clear");
  return 0;
}
