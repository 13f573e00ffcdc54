// TTransform: rounding, the property reads and the stored forms.

#include "scene/transform.h"

#include <cmath>
#include <numbers>

#include "scene/imagecommon.h"
#include "support/extended.h"
#include "support/record.h"

namespace qubo {

using namespace imagecommon;

namespace {

// One full turn in radians, in long double; Rotated and the pre-143 angle decoding both measure
// angles against it.
constexpr long double kTwoPi = 2 * std::numbers::pi_v<long double>;

// Reals are stored as raw extended-precision bytes; ReadReal and WriteReal convert at the boundary
// so both record kinds share one stored form.
Real ReadReal(RecordReader& r) { return ExtendedToLongDouble(r.ExtendedRaw()); }
void WriteReal(RecordWriter& w, Real v) { w.ExtendedRaw(LongDoubleToExtended(v)); }

}  // namespace

// Zoom as fixed point with 8 fraction bits, so 1.0 gives 256 and 1.5 gives 384.
int32_t TTransform::ZoomX() const { return SafeRound(zoomX * 256); }
int32_t TTransform::ZoomY() const { return SafeRound(zoomY * 256); }

bool TTransform::Rotated() const {
  const long double turns = angle / kTwoPi;
  return std::isfinite(turns) ? turns != std::floor(turns) : false;
}

// Ids not listed return false and leave out untouched; each property has an integer form converted
// from the stored real and a float form that is the real itself.
bool TTransform::GetProp(TPropId id, TPropValue& out) const {
  switch (id) {
    case PR_ZOOMX:
      out = IntOut(RealToZoom(zoomX));
      return true;
    case PR_ZOOMY:
      out = IntOut(RealToZoom(zoomY));
      return true;
    case PR_FLOATZOOMX:
      out = RealOut(zoomX);
      return true;
    case PR_FLOATZOOMY:
      out = RealOut(zoomY);
      return true;
    case PR_ANGLE:
      out = IntOut(RealToAngle(angle));
      return true;
    case PR_FLOATANGLE:
      out = RealOut(angle);
      return true;
    case PR_FLIPH:
      out = BoolOut(flipH);
      return true;
    case PR_FLIPV:
      out = BoolOut(flipV);
      return true;
    case PR_ANTIALIAS:
      out = BoolOut(antialias);
      return true;
    default:
      return false;
  }
}

// ---- Records

void TTransform::SaveImageRecord(RecordWriter& w, bool captureMask) const {
  // LoadImageRecord reads records of version 143 and later in exactly this order.
  WriteReal(w, zoomX);
  WriteReal(w, angle);
  w.Bool(antialias);
  w.Bool(flipH), w.Bool(flipV), w.Bool(captureMask);
  WriteReal(w, zoomY);
}

void TTransform::LoadImageRecord(RecordReader& r, int32_t version, bool& captureMask) {
  // Before version 143 zoom was an int32 over 256 (512 gives 2.0) and angle an int32 where 255 is
  // one turn (255 gives 2π).
  zoomX = version >= 143 ? ReadReal(r) : static_cast<Real>(r.I32()) / 256;
  angle = version >= 143 ? ReadReal(r) : static_cast<Real>(r.I32()) / 255 * kTwoPi;
  // Older records carry no antialias flag, so the field keeps whatever value it had.
  if (version >= 143) antialias = r.Bool();
  flipH = r.Bool(), flipV = r.Bool(), captureMask = r.Bool();
  if (version > 142)
    zoomY = ReadReal(r);
  else if (version >= 104)
    zoomY = static_cast<Real>(r.I32()) / 256;
  else
    zoomY = zoomX;  // one zoom for both axes
}

// The caption record carries no version and uses its own field order, which LoadCaptionRecord
// mirrors.
void TTransform::SaveCaptionRecord(RecordWriter& w) const {
  WriteReal(w, zoomX);
  WriteReal(w, zoomY);
  WriteReal(w, angle);
  w.Bool(flipH), w.Bool(flipV), w.Bool(antialias);
}

void TTransform::LoadCaptionRecord(RecordReader& r) {
  zoomX = ReadReal(r);
  zoomY = ReadReal(r);
  angle = ReadReal(r);
  flipH = r.Bool(), flipV = r.Bool(), antialias = r.Bool();
}

}  // namespace qubo
