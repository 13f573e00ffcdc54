// Fuzzes stored glyph lists and what follows them: the input is loaded as a glyph list, laid
// out at two widths (paging on and off), the first page is rendered and revealed for fifty
// ticks, and the bytes left over are read as that page's reveal record.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/dibx.h"
#include "support/errors.h"
#include "support/stream.h"
#include "text/glyphlist.h"
#include "text/koword.h"
#include "text/layout.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  TKoWord doc;
  doc.layoutHeight = 120;
  doc.textDelayRate = 256;
  doc.notifyEnabled = true;
  TKoMemoryStream stream(std::vector<uint8_t>(data, data + size));
  try {
    LoadGlyphs(doc, stream);
  } catch (const QuboError&) {
    return 0;
  }
  TDIBX target;
  target.SetSize(64, 64, 32);
  doc.target = &target;
  doc.clip = target.BoundsRect();
  for (int32_t width : {0, 37}) {
    doc.layoutWidth = width;
    doc.paging = width != 0;
    TWdPageList pages;
    Layout(doc, pages, 0, -1);
    if (pages.empty()) continue;
    TWdPage& page = *pages.front();
    page.Render(true);
    for (int k = 0; k < 50; ++k) {
      page.Tick(k * 7);
      page.Paint();
      page.SetHover(k, k);
    }
    const int64_t rest = stream.GetPosition();
    try {
      page.LoadRevealState(stream);
      page.Tick(16);
    } catch (const QuboError&) {
    }
    stream.SetPosition(rest);
  }
  return 0;
}
