// TTransform: rounding, the property reads and the stored forms.

#include "components/transform.h"

#include <cmath>
#include <numbers>

#include "components/imagecommon.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {

using namespace imagecommon;

namespace {

// A full turn in radians, held in long double for the turn count in Rotated.
constexpr long double kTwoPi = 2 * std::numbers::pi_v<long double>;

}  // namespace

// Zoom in 1/256 steps: a zoom of 1.5 gives 384.
int32_t TTransform::ZoomX() const { return SafeRound(zoomX * 256); }
int32_t TTransform::ZoomY() const { return SafeRound(zoomY * 256); }

bool TTransform::Rotated() const {
  // The angle over a full turn: 2π gives 1 turn (not rotated), π gives 0.5 (rotated).
  const long double turns = angle / kTwoPi;
  return std::isfinite(turns) ? turns != std::floor(turns) : false;
}

// Integer forms go through RealToZoom and RealToAngle; the float forms return the stored value as
// is.
bool TTransform::GetProp(TPropId id, TPropValue& out) const {
  switch (id) {
    case PR_ZOOMX:
      out = IntValue(RealToZoom(zoomX));
      return true;
    case PR_ZOOMY:
      out = IntValue(RealToZoom(zoomY));
      return true;
    case PR_FLOATZOOMX:
      out = RealValue(zoomX);
      return true;
    case PR_FLOATZOOMY:
      out = RealValue(zoomY);
      return true;
    case PR_ANGLE:
      out = IntValue(RealToAngle(angle));
      return true;
    case PR_FLOATANGLE:
      out = RealValue(angle);
      return true;
    case PR_FLIPH:
      out = BoolValue(flipH);
      return true;
    case PR_FLIPV:
      out = BoolValue(flipV);
      return true;
    case PR_ANTIALIAS:
      out = BoolValue(antialias);
      return true;
    default:
      return false;
  }
}

// ---- Records

void TTransform::SyncImageRecord(TRecordSync& s, bool& captureMask) {
  // Before version 143 the zoom is an i32 in 1/256 and the angle an i32 in 1/255 turn.
  if (s.Has(Since(143))) {
    s.Extended(zoomX);
    s.Extended(angle);
    s.Bool(antialias);
  } else {
    // Older records: a zoom of 384 reads back as 1.5, and a turn value of 255 as one full turn.
    int32_t zoom = 0, turn = 0;
    s.I32s({}, zoom, turn);
    if (s.Reading()) zoomX = static_cast<Real>(zoom) / 256, angle = static_cast<Real>(turn) / 255 * kTwoPi;
  }
  // Flips and the capture-mask flag sit between the first block and zoom y, in every version.
  s.Bool(flipH), s.Bool(flipV), s.Bool(captureMask);
  if (s.Has(Since(143))) {
    s.Extended(zoomY);
  } else if (s.Has(Since(104))) {
    int32_t zoom = 0;
    s.I32(zoom);
    if (s.Reading()) zoomY = static_cast<Real>(zoom) / 256;
  } else if (s.Reading()) {
    // Records before version 104 carry no zoom y.
    zoomY = zoomX;  // one zoom for both axes
  }
}

void TTransform::SyncCaptionRecord(TRecordSync& s) {
  // The caption record keeps one fixed order with no versioned fields.
  s.Extended(zoomX), s.Extended(zoomY), s.Extended(angle);
  s.Bool(flipH), s.Bool(flipV), s.Bool(antialias);
}


}  // namespace qubo
