// Fuzzes the caption and image-caption records: the input follows a fresh control record,
// or (odd first byte) is laid over a whole record of a configured control; a caption and an
// image caption read it. What loads is painted (zoomed, rotated,
// aligned as the record says) and saved again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "authoring/brxauthor.h"
#include "authoring/qftwriter.h"
#include "components/kinds.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "components/label.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

namespace {
using namespace qubo;
constexpr size_t kMaxInput = 1 << 16;

// A pixel font "Pix" of 'A' and 'B', read once from a file written for the run.
TFontPixelManager* Glyphs() {
  static TPixelFontManager pixels;
  static std::unique_ptr<TFontPixelManager> glyphs = [] {
    QftFontBuilder b("Pix", 12, 0, 1);
    b.AddGlyph('A', 3, 2, 1, 8, 5, std::vector<uint8_t>(6, 255));
    b.AddGlyph('B', 2, 4, 0, 8, 3, std::vector<uint8_t>(8, 128));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qubo-fuzz-labels-" + std::to_string(::getpid()) + ".qft");
    {
      TFileStream out(file.string(), TFileStream::Mode::Create);
      const std::vector<uint8_t> bytes = b.Bytes();
      out.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    pixels.LoadFontFile(file.string());
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return std::make_unique<TFontPixelManager>(nullptr, &pixels);
  }();
  return glyphs.get();
}

const std::vector<uint8_t>& Sheet() {
  static const std::vector<uint8_t> bytes = [] {
    authoring::TBrixAuthorDoc d;
    d.form = authoring::TBrixForm::Record;
    d.version = 105;
    authoring::TBrixAuthorFrame f;
    f.width = 12, f.height = 8, f.bpp = 24;
    auto img = std::make_shared<TDIBSurface>(12, 8, 24);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 12; ++x) img->SetPixel(x, y, static_cast<uint32_t>(x * 20 + y * 0x1000));
    authoring::TBrixAuthorLayer l;
    l.image = img;
    f.layers = {l};
    d.frames = {f};
    return authoring::BuildBrix(d);
  }();
  return bytes;
}

// A caption and an image caption with every field set, for the overlay mode.
void Configure(TQuboLabel& l) {
  l.SetText("AB\r\nBA");
  l.SetFontName("Pix");
  l.SetZoomX(1.5L);
  l.SetAngle(0.3L);
  l.SetAlpha(300);
  l.SetHAlign(1);
}
void Configure(TQuboCGLabel& c) {
  c.SetSource("s.brx");
  c.SetGlyphWidth(4);
  c.SetGlyphHeight(4);
  c.SetMapText("\x82\xA0" "AB");
  c.SetText("AB\r\n\x82\xA0?");
  c.SetHAlign(2);
}

// overlay: the input is laid over a whole record of a configured control; else it follows
// a fresh control record.
template <class T>
void LoadAndPaint(const uint8_t* data, size_t size, bool overlay) {
  TQuboBaseList scene(nullptr, 48, 32);
  InstallComponentKinds(scene);
  scene.Services().glyphs = Glyphs();
  scene.SetBrixFileSource([](const std::string&, std::vector<uint8_t>& out) {
    out = Sheet();  // every name is the sheet
    return true;
  });
  auto* fresh = scene.New<T>();
  TKoMemoryStream head;
  {
    RecordWriter w(head);
    TRecordSync sync(w);
    fresh->TQuboControl::Sync(sync);  // the control record alone
  }
  std::vector<uint8_t> bytes = head.Bytes();
  if (overlay) {
    Configure(*fresh);
    TKoMemoryStream whole;
    RecordWriter w(whole);
    fresh->SaveToStream(w);
    std::vector<uint8_t> full = whole.Bytes();
    for (size_t i = 0; i < size && bytes.size() + i < full.size(); ++i) full[bytes.size() + i] ^= data[i];
    bytes = std::move(full);
  } else {
    bytes.insert(bytes.end(), data, data + size);
  }
  scene.Destroy(fresh);
  auto* control = scene.New<T>();
  control->SetParent(scene.FrontBase());
  try {
    TKoMemoryStream s(bytes);
    RecordReader r(s);
    control->LoadFromStream(r, 144);
  } catch (const QuboError&) {
    return;
  }
  // The loaded record may have set any name or place: keep it on the front base.
  control->SetParent(scene.FrontBase());
  TDIBX screen;
  screen.SetSize(48, 32, 32);
  scene.FrontBase()->InvalidateAll();
  scene.Paint(screen);
  TKoMemoryStream out;
  RecordWriter w(out);
  control->SaveToStream(w);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const bool overlay = size > 0 && (data[0] & 1) != 0;
  if (size > 0) ++data, --size;
  LoadAndPaint<TQuboLabel>(data, size, overlay);
  LoadAndPaint<TQuboCGLabel>(data, size, overlay);
  return 0;
}
