#pragma once
// TDIBXWave: a surface without pixels of its own that forwards every drawing operation to a
// target surface, each row moved right by that row's offset (the wave effect). It works in
// the target's coordinates: its area is Left ... Left + Width, Top ... Top + Height, and row
// Top of the target takes Offsets()[0]. Rows outside the area are not drawn.
//
// An operation is split into bands of consecutive rows with the same offset; each band goes
// to the target as the same operation restricted to its rows (fills: the band of the
// rectangle; draws: the band's rows of the source), moved right by the band's offset. The
// target's clip applies unmoved. Drawing never throws; without a target (or when the target
// leads back to this surface) nothing is drawn.

#include <cstdint>
#include <vector>

#include "render/dibx.h"

namespace qubo {

class TDIBXWave : public TCustomDIBX {
 public:
  // Neither side is kept above this (a size beyond any target draws nothing more).
  static constexpr int32_t kMaxSide = 65536;

  TDIBXWave() = default;

  // The target is not owned; the owner sets it before drawing and keeps it alive meanwhile.
  void SetTarget(TCustomDIBX* target) { target_ = target == this ? nullptr : target; }
  TCustomDIBX* Target() const { return target_; }
  void SetPosition(int32_t left, int32_t top) { left_ = left, top_ = top; }
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  TRect Area() const;
  // One offset per row (Height() entries); the owner fills them.
  std::vector<int32_t>& Offsets() { return offsets_; }
  const std::vector<int32_t>& Offsets() const { return offsets_; }

  // Clip: ResetClip resets this surface's clip and the target's; AddClipRect clamps r to the
  // area, grows this surface's clip to the bounding box and adds the result to the target's
  // clip. The helpers save and restore the target's clip around the owner's drawing.
  void ResetClip() override;
  void AddClipRect(const TRect& r) override;
  TRect WaveClip() const { return hasWaveClip_ ? waveClip_ : Area(); }
  void SaveTargetClip();
  void RestoreTargetClip();
  TRect IntersectTargetClip(const TRect& r) const;

  // Primitives, from the target.
  int BitCount() const override;
  int StorageBitCount() const override;
  const TPixelFormat& Format() const override;
  int32_t ColorToPixel(int32_t colorRef) const override;
  TCustomDIBX* TargetSurface() override { return target_; }
  // Stores the size (each side clamped to 0 ... kMaxSide) and makes Height() offsets, all 0.
  void SetSize(int32_t width, int32_t height, int bits) override;
  void Release() override;

  void Clear(uint32_t value) override { FillRect(Area(), value); }
  void FillRect(const TRect& r, uint32_t value) override;
  void FillRectBlend(const TRect& r, uint32_t value, uint32_t opacity) override;
  void FillRectAdd(const TRect& r, uint32_t value) override;
  void FillRectSub(const TRect& r, uint32_t value) override;

  void Assign(TCustomDIBX& source) override;
  void Draw(int32_t x, int32_t y, bool flipV, bool flipH, bool useKey, const TRect& src, TCustomDIBX& source) override;
  void DrawAlpha(int32_t x, int32_t y, TCustomDIBX& mask, bool flipV, bool flipH, const TRect& src,
                 TCustomDIBX& source) override;
  void DrawBlend(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool useKey, const TRect& src,
                 TCustomDIBX& source) override;
  void DrawAlphaBlend(int32_t x, int32_t y, uint32_t opacity, TCustomDIBX& mask, bool flipV, bool flipH,
                      const TRect& src, TCustomDIBX& source) override;
  void DrawAdd(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool ignored, const TRect& src,
               TCustomDIBX& source) override;
  void DrawAlphaAdd(int32_t x, int32_t y, uint32_t opacity, TCustomDIBX& mask, bool flipV, bool flipH,
                    const TRect& src, TCustomDIBX& source) override;
  void FillMasked(int32_t x, int32_t y, uint32_t opacity, uint32_t value, bool flipV, bool flipH, const TRect& src,
                  TCustomDIBX& mask) override;

  // Glyphs, index images, stretched, rotated, tiled and textured drawing: the whole operation
  // moved right by a band's offset, once per band, with the target's clip narrowed to the
  // band's rows.
  void DrawGlyph(int32_t x, int32_t y, int32_t factor, uint32_t opacity, bool flipV, bool flipH, uint32_t value,
                 const TRect& src, TCustomDIBX& source) override;
  void DrawGlyphColors(int32_t x, int32_t y, int32_t factor, uint32_t opacity, bool flipV, bool flipH,
                       const TGlyphColors& colors, const TRect& src, TCustomDIBX& source) override;
  void DrawIndexed(int32_t x, int32_t y, const std::array<uint32_t, 16>& table, uint32_t opacity, bool flipV,
                   bool flipH, const TRect& src, TCustomDIBX& source) override;
  void DrawIndexedAdd(int32_t x, int32_t y, const std::array<uint32_t, 256>& table, uint32_t opacity, bool flipV,
                      bool flipH, uint32_t lowest, const TRect& src, TCustomDIBX& source) override;
  void StretchDrawIndexedAdd(const TRect& dst, TCustomDIBX& source, const std::array<uint32_t, 256>& table,
                             uint32_t opacity, bool flipV, bool flipH, uint32_t lowest, const TRect& src) override;
  void StretchDraw(const TRect& dst, TCustomDIBX& source, uint32_t opacity, bool flipV, bool flipH, bool useKey,
                   const TRect& src) override;
  void StretchDrawAlpha(const TRect& dst, TCustomDIBX& source, uint32_t opacity, TCustomDIBX& mask, bool flipV,
                        bool flipH, const TRect& src) override;
  void StretchDrawAdd(const TRect& dst, TCustomDIBX& source, uint32_t opacity, bool flipV, bool flipH, bool useKey,
                      const TRect& src) override;
  void StretchDrawAlphaAdd(const TRect& dst, TCustomDIBX& source, uint32_t opacity, TCustomDIBX& mask, bool flipV,
                           bool flipH, const TRect& src) override;
  void DrawRotate(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool useKey,
                  const TRotateArgs& rot, TCustomDIBX& source) override;
  void DrawRotateRect(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool useKey,
                      const TRotateArgs& rot, const TRect& src, TCustomDIBX& source) override;
  void DrawRotateAlpha(int32_t x, int32_t y, uint32_t opacity, TCustomDIBX& mask, bool flipV, bool flipH,
                       const TRotateArgs& rot, const TRect& src, TCustomDIBX& source) override;
  void TileDraw(const TRect& dst, const TTileArgs& tile, bool useKey, const TRect& src, TCustomDIBX& source) override;
  void TileDrawBlend(const TRect& dst, const TTileArgs& tile, uint32_t opacity, bool useKey, const TRect& src,
                     TCustomDIBX& source) override;
  void TileDrawAdd(const TRect& dst, const TTileArgs& tile, uint32_t opacity, bool useKey, const TRect& src,
                   TCustomDIBX& source) override;
  void TileDrawAlpha(const TRect& dst, const TTileArgs& tile, TCustomDIBX& mask, const TRect& src,
                     TCustomDIBX& source) override;
  void TileDrawAlphaBlend(const TRect& dst, const TTileArgs& tile, uint32_t opacity, TCustomDIBX& mask,
                          const TRect& src, TCustomDIBX& source) override;
  void TileDrawAlphaAdd(const TRect& dst, const TTileArgs& tile, uint32_t opacity, TCustomDIBX& mask,
                        const TRect& src, TCustomDIBX& source) override;
  void TileStretchDraw(const TRect& dst, const TTileStretchArgs& tile, uint32_t opacity, bool flipV, bool flipH,
                       bool useKey, const TRect& src, TCustomDIBX& source) override;
  void TileStretchDrawAlpha(const TRect& dst, const TTileStretchArgs& tile, uint32_t opacity, TCustomDIBX& mask,
                            bool flipV, bool flipH, const TRect& src, TCustomDIBX& source) override;
  void FillTexture(const TRect& dst, TCustomDIBX& texture, bool flipV, bool flipH, const TTextureArgs& phase) override;
  void FrameRectTexture(const TRect& r, int32_t border, const TTextureArgs& phase, TCustomDIBX& texture) override;
  void FillTextureScaled(const TRect& dst, TCustomDIBX& texture, uint32_t opacity, bool flipV, bool flipH,
                         bool useKey, const TTextureArgs& args) override;
  void FillTextureScaledAlpha(const TRect& dst, TCustomDIBX& texture, uint32_t opacity, TCustomDIBX& mask,
                              bool flipV, bool flipH, const TTextureArgs& args) override;

 private:
  // Calls op(offset) once per band of target rows [y0, y1), with the target's clip narrowed
  // to the band's rows meanwhile.
  template <class Op>
  void ClipBands(int64_t y0, int64_t y1, Op&& op);
  // The same for an operation drawing into dst, passed moved by each band's offset.
  template <class Op>
  void RectBands(const TRect& dst, Op&& op);
  // The same for an operation placed at (x, y) reaching at most rows y ... y + rows - 1
  // (all rows of the area when rows < 0), passed x moved by each band's offset.
  template <class Op>
  void PointBands(int32_t x, int32_t y, int64_t rows, Op&& op);
  // Calls fill(band rectangle) for each band of r.
  template <class Fill>
  void Fills(const TRect& r, Fill&& fill);
  // Calls draw(x, y, source rectangle) for each band of a draw of src at (x, y).
  template <class DrawBand>
  void Draws(int32_t x, int32_t y, bool flipV, const TRect& src, DrawBand&& draw);
  // Calls band(top, bottom, offset) for the bands of target rows [y0, y1).
  template <class Band>
  void Bands(int64_t y0, int64_t y1, Band&& band);

  TCustomDIBX* target_ = nullptr;
  int32_t left_ = 0, top_ = 0;
  std::vector<int32_t> offsets_;
  bool hasWaveClip_ = false;
  TRect waveClip_{};
  ClipState savedClip_{false, {}};
  mutable bool busy_ = false;  // a call is being forwarded (guards against a target cycle)
};

}  // namespace qubo
