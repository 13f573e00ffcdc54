// qubo-tool text: parses message markup into a document and prints its glyphs; prints a
// stored glyph list; lays a message out into rows; renders a page mid-reveal as a PNG.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "platform/ftglyphs.h"
#include "render/dibx.h"
#include "render/pngdump.h"
#include "support/errors.h"
#include "support/stream.h"
#include "text/fontpixels.h"
#include "text/glyphlist.h"
#include "text/layout.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "support/encoding.h"
#include "text/koword.h"
#include "text/markupdump.h"

namespace qubo::tool {
namespace {

// Prefix of Fail messages and the registered command name.
const char* const kName = "text";

// Lists every subcommand's usage in one text; it returns 2 except where parse's --help discards
// that.
int Usage() {
  std::fprintf(stderr,
               "usage: qubo-tool text parse [--var NAME=TYPE:VALUE]... [--force] [--raw] MARKUP...\n"
               "Parses the markup (the arguments are its lines) into a document, expands its\n"
               "variables and prints one line per glyph: index, kind code, kind name, what it\n"
               "holds and its style where it differs from the start of a parse.\n"
               "  --var    declare a variable first: TYPE is int, float, flag or str\n"
               "  --force  expand HISTCHAR glyphs too, as the message history does\n"
               "  --raw    print the glyphs as parsed, without expanding variables\n"
               "example: qubo-tool text parse --var name=str:Alice 'Hello <B><VAR NAME=name></B>!'\n"
               "usage: qubo-tool text glyphs FILE\n"
               "Reads a stored glyph list and prints its glyphs as parse does.\n"
               "usage: qubo-tool text layout [--width N] [--height N] [--size N] [--nopaging] MARKUP...\n"
               "Lays the message out on square cells and prints each page's rows as text.\n"
               "usage: qubo-tool text render [--width N] [--height N] [--size N] [--ms N] --out PNG\n"
               "                             (MARKUP... | --demo)\n"
               "Lays the message out with the installed fonts, reveals the first page for N\n"
               "milliseconds (16 per tick; all of it by default) and writes it as a PNG.\n"
               "--demo renders a sample message: ruby, bordered, shadowed, coloured and\n"
               "underlined text and a link.\n");
  return 2;
}

// The sample message of --demo (UTF-8, as arguments are).
const char* const kDemoMessage =
    "<FONT BORDER=2 BCOLOR=#203080>吾輩は<RUBY VALUE=ねこ>猫</RUBY>である。</FONT>"
    "名前は<FONT COLOR=#FFD040 SHADOW=2 SCOLOR=#000000>まだ</FONT>無い。<BR>"
    "<FONT SIZE=14>どこで生れたかとんと見当がつかぬ。</FONT><BR>"
    "<A HREF=next>続きを読む</A>　<U>下線</U>　<I>Italic</I> <B>Bold</B>";

// Options shared by layout and render. An ms of -1 means revealing until the page is complete. The
// lines hold markup already converted to code page 932.
struct LayoutOptions {
  int32_t width = 320, height = 120, size = 20, ms = -1;
  bool paging = true, demo = false;
  std::string out;
  std::vector<std::string> lines;
};

// Shared by layout and render; i starts at 1 to skip the subcommand. It returns false on a bad or
// missing value, on --demo together with markup, or when there is no markup at all. The wider
// --demo width is set before the loop, so a --width anywhere still overrides it.
bool ReadLayoutOptions(const Args& args, LayoutOptions& o) {
  // The sample message is laid out wider unless a width is given.
  if (std::find(args.begin(), args.end(), "--demo") != args.end()) o.width = 400;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument and parses it with std::stoi, which reads only a leading number.
    // For example "300px" is accepted as 300. The range is checked afterwards, so an out-of-range
    // value is stored but still reported as false.
    auto number = [&](int32_t& v, int32_t lo, int32_t hi) {
      if (i + 1 >= args.size()) return false;
      try {
        v = std::stoi(args[++i]);
      } catch (const std::exception&) {
        return false;
      }
      return v >= lo && v <= hi;
    };
    if (a == "--width") {
      // A width of 0 is accepted here; render raises the target width to at least 1.
      if (!number(o.width, 0, 4096)) return false;
    } else if (a == "--height") {
      if (!number(o.height, 1, 4096)) return false;
    } else if (a == "--size") {
      if (!number(o.size, 1, 256)) return false;
    } else if (a == "--ms") {
      if (!number(o.ms, 0, 3600000)) return false;
    } else if (a == "--nopaging") {
      o.paging = false;
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--out") {
      if (i + 1 >= args.size()) return false;
      o.out = args[++i];
    } else {
      // Every other word, unrecognised options included, becomes a line of markup.
      o.lines.push_back(Utf8ToCp932Lossy(a));
    }
  }
  if (o.demo) {
    if (!o.lines.empty()) return false;
    o.lines.push_back(Utf8ToCp932Lossy(kDemoMessage));
  }
  return !o.lines.empty();
}

// Copies the options into the document before SetText; both layout and render use the same fixed
// textDelayRate.
void Configure(TKoWord& doc, const LayoutOptions& o) {
  doc.layoutWidth = o.width;
  doc.layoutHeight = o.height;
  doc.fontSize = o.size;
  doc.paging = o.paging;
  doc.textDelayRate = 256;
}

// Expects exactly the words glyphs and FILE; the stream takes the bytes by move.
int GlyphsMain(const Args& args) {
  if (args.size() != 2) return Usage();
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(args[1], bytes)) return Fail(kName, "cannot read " + args[1]);
  TKoWord doc;
  TKoMemoryStream stream(std::move(bytes));
  try {
    // Any std::exception from loading ends the command through Fail before anything is printed.
    LoadGlyphs(doc, stream);
  } catch (const std::exception& e) {
    return Fail(kName, Cp932ToUtf8(e.what()));
  }
  for (int32_t i = 0; i < doc.Count(); ++i) {
    const TWdGlyph& g = *doc.Glyph(i);
    // No text delay is passed here, unlike parse, which passes the delay of the declared globals.
    std::printf("%4d %2d %s\n", i, g.Kind(), Cp932ToUtf8(DescribeGlyph(g)).c_str());
  }
  return 0;
}

// A markup error is printed on standard output, and the glyphs parsed before it are still laid
// out; the exit status stays 0.
int LayoutMain(const Args& args) {
  LayoutOptions o;
  if (!ReadLayoutOptions(args, o)) return Usage();
  TKoWord doc;
  Configure(doc, o);
  try {
    doc.SetText(o.lines);
  } catch (const std::exception& e) {
    std::printf("error: %s\n", Cp932ToUtf8(e.what()).c_str());
  }
  // Variables are expanded with force off, as parse does without --force; no variables are
  // declared here, since the document gets no context.
  doc.ExpandVars(0, -1, false);
  TWdPageList pages;
  Layout(doc, pages, 0, -1);
  for (size_t p = 0; p < pages.size(); ++p) {
    std::printf("page %zu (height %d)\n", p + 1, pages[p]->Height());
    for (int32_t r = 0; r < pages[p]->ChildCount(); ++r) {
      const TWdRow& row = *pages[p]->Row(r);
      std::string text;
      for (int32_t k = 0; k < row.ChildCount(); ++k) {
        const TWdGlyph* g = row.Child(k);
        // Only character glyphs contribute their text and image glyphs a "*"; glyphs of other
        // kinds are left out of the row text.
        if (g->Kind() == WK_CHAR) text += g->Text();
        if (g->Kind() == WK_IMG) text += "*";
      }
      // A row's x is that of its first glyph, and 0 for an empty row.
      const int32_t x = row.ChildCount() > 0 ? row.Child(0)->x : 0;
      std::printf("  y %4d x %4d h %3d  %s\n", row.y, x, row.Height(), Cp932ToUtf8(text).c_str());
    }
  }
  return 0;
}

// Like layout, but with real font metrics, a pixel target and a timed reveal of the first page;
// --out is required.
int RenderMain(const Args& args) {
  LayoutOptions o;
  if (!ReadLayoutOptions(args, o) || o.out.empty()) return Usage();
  platform::FreeTypeGlyphOptions ftOptions;
  std::unique_ptr<platform::GlyphService> service = platform::MakeFreeTypeGlyphService(ftOptions);
  // When no FreeType service can be made, the empty glyph service is used instead, so rendering
  // still goes ahead.
  if (!service) service = platform::MakeEmptyGlyphService();
  // Declared before doc, so it is destroyed after the document that points at it.
  TFontPixelManager glyphs(service.get(), nullptr);
  TKoWord doc;
  Configure(doc, o);
  doc.glyphManager = &glyphs;
  doc.fontChangeable = false;  // the fonts' own widths
  doc.fontColor = 0xFFFFFF;
  try {
    doc.SetText(o.lines);
  } catch (const std::exception& e) {
    std::printf("error: %s\n", Cp932ToUtf8(e.what()).c_str());
  }
  doc.ExpandVars(0, -1, false);
  TWdPageList pages;
  Layout(doc, pages, 0, -1);
  // A message that produces no page ends the command through Fail without writing a PNG.
  if (pages.empty()) return Fail(kName, "the message has nothing to show");
  TDIBX target;
  // A 32-bit target of the layout size; the width is raised to 1 because --width accepts 0, and
  // the height is at least 1 by its option range.
  target.SetSize(std::max(1, doc.layoutWidth), doc.layoutHeight, 32);
  // The background colour is converted to the target's pixel format before clearing.
  target.Clear(static_cast<uint32_t>(target.ColorToPixel(0x402020)));
  // The target and clip are attached only after layout, before the page is rendered.
  doc.target = &target;
  doc.clip = target.BoundsRect();
  TWdPage& page = *pages.front();
  page.Render(true);
  page.RestartReveal();
  // With ms below 0 it ticks until the page is complete; otherwise it ticks in 16 ms steps while t
  // is below ms. For example --ms 100 runs 7 ticks (t = 0, 16, ..., 96) and --ms 0 runs none. k
  // caps the loop at one million ticks for a reveal that never completes.
  for (int32_t t = 0, k = 0; (o.ms < 0 ? !page.IsComplete() : t < o.ms) && k < 1000000; t += 16, ++k) page.Tick(16);
  page.Paint();
  try {
    DumpPng(target, o.out);
  } catch (const std::exception& e) {
    return Fail(kName, Cp932ToUtf8(e.what()));
  }
  // The page count covers every laid-out page, though only the first is drawn.
  std::printf("%s: %d x %d, %zu page(s)\n", o.out.c_str(), target.Width(), target.Height(), pages.size());
  return 0;
}

// Parses NAME=TYPE:VALUE and declares a global variable. The colon is searched from the '=', so
// the first colon after it ends the type and the value may hold more colons. For example
// "a=int:5:6" gives type int and value "5:6". Every failure is reported with status 2 before false
// is returned.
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
  // The name must convert to code page 932 exactly, whereas the value is converted lossily.
  const auto name = Utf8ToCp932(decl.substr(0, eq));
  if (!name) {
    Fail(kName, "the name '" + decl.substr(0, eq) + "' has no code page 932 form", 2);
    return false;
  }
  try {
    // Values of every type are given as strings through SetStr; errors from the declaration or the
    // value are reported with the option text.
    vars.Declare(*name, code, VarScope::Global).var->Value().SetStr(Utf8ToCp932Lossy(decl.substr(colon + 1)));
  } catch (const std::exception& e) {
    Fail(kName, "--var " + decl + ": " + Cp932ToUtf8(e.what()), 2);
    return false;
  }
  return true;
}

// glyphs, layout and render are dispatched first; anything other than parse gets the usage text.
int TextMain(const Args& args) {
  if (!args.empty() && args[0] == "glyphs") return GlyphsMain(args);
  if (!args.empty() && args[0] == "layout") return LayoutMain(args);
  if (!args.empty() && args[0] == "render") return RenderMain(args);
  if (args.empty() || args[0] != "parse") return Usage();
  TParamCollection vars;
  bool force = false, raw = false;
  std::vector<std::string> lines;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The comma operator prints the usage text and then returns 0 instead of Usage's 2.
    if (a == "--help" || a == "-h") return Usage(), 0;
    if (a == "--var") {
      if (i + 1 >= args.size()) return Usage();
      // Declare has already printed its message, so 2 is returned directly.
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

  TExprContext context;
  // Gives the document's variable expansion access to the variables declared with --var.
  context.vars = &vars;

  TKoWord doc;
  doc.context = &context;
  int code = 0;
  try {
    doc.SetText(lines);
  } catch (const std::exception& e) {
    // The glyphs before the failing tag stay; show them after the error.
    std::printf("error: %s\n", Cp932ToUtf8(e.what()).c_str());
    code = 1;
  }
  // --raw skips expansion entirely; --force is passed through to expand HISTCHAR glyphs too.
  if (!raw) doc.ExpandVars(0, -1, force);
  // The text delay of the globals is passed to DescribeGlyph for each glyph.
  const int32_t delay = vars.Globals().textDelay;
  for (int32_t i = 0; i < doc.Count(); ++i) {
    const TWdGlyph& g = *doc.Glyph(i);
    std::printf("%4d %2d %s\n", i, g.Kind(), Cp932ToUtf8(DescribeGlyph(g, delay)).c_str());
  }
  // Exits with 1 when the markup had an error, after its glyphs have been printed, and 0
  // otherwise.
  return code;
}

const Registration reg{kName, "parse, lay out and render message text; print stored glyph lists", &TextMain};

}  // namespace
}  // namespace qubo::tool
