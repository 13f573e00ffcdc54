/*
 * Draws each step of several transition kinds from a From picture to a To picture onto dest_:
 * rotated shrinking and growing, a ripple, blurs through white or black, horizontal and vertical
 * twists, falling chips and a zoom. DoPrepare builds per-kind tables such as distances, the wave,
 * blurred copies and chips. DrawStep turns Progress or T() into a stage and either calls dest_'s
 * drawing operations or writes 32-bit rows directly through TLockedRows. Several DrawSteps first
 * check that their tables still match W and H, and return without drawing when they do not or when
 * a row lock fails.
 */
#include "render/wipemotion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/pixelstore.h"
#include "render/wiperows.h"

namespace qubo {

using wipe::TLockedRows;

namespace {

// Saturates to the int32_t range instead of wrapping; for example, 3000000000 becomes 2147483647.
int32_t ClampI32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Shrinking and growing

void TWipeSmall::DoPrepare() { hasDiff_ = Option && wipe::DifferenceMask(*from_, *to_, W, H, diff_); }

// To is drawn in full, then From is drawn on top, scaled by c and rotated about the centre with
// opacity c * 255. With Duration 100 and Elapsed 0, c = 0.99 and the opacity is 252. On the last
// step c is 0, so only To remains.
void TWipeSmall::DrawStep() {
  const TRect all = dest_->BoundsRect();
  dest_->Draw(0, 0, false, false, false, all, *to_);
  const double c = static_cast<double>(int64_t{Duration} - Elapsed - 1) / Duration;
  const int32_t opacity = wipe::RoundI32(c * 255);
  if (opacity <= 0 || !(c > 0)) return;
  // params_[0] is in 256ths of a full turn reached at T() = 1; for example, 256 gives one turn and
  // Reverse turns the other way.
  double angle = params_[0] * T() / 256 * 2 * std::numbers::pi;
  if (Reverse) angle = -angle;
  wipe::RotateDraw32(*dest_, W / 2, H / 2, static_cast<uint32_t>(opacity), angle, W / 2, H / 2, all, *from_, c, c,
                     hasDiff_ ? &diff_ : nullptr);
}

// The mirror of TWipeSmall: From stays underneath, and To grows with scale and opacity rising with
// t. When hasDiff_ is set, the difference mask is passed along.
void TWipeBig::DrawStep() {
  const TRect all = dest_->BoundsRect();
  dest_->Draw(0, 0, false, false, false, all, *from_);
  const double t = T();
  const int32_t opacity = wipe::RoundI32(t * 255);
  if (opacity <= 0 || !(t > 0)) return;
  double angle = params_[0] * t / 256 * 2 * std::numbers::pi;
  if (Reverse) angle = -angle;
  wipe::RotateDraw32(*dest_, W / 2, H / 2, static_cast<uint32_t>(opacity), angle, W / 2, H / 2, all, *to_, t, t,
                     hasDiff_ ? &diff_ : nullptr);
}

// Ripple

void TWipeRipple::SetParam(int index, int32_t value) {
  TCustomWipe::SetParam(index, value);
  // The wave is rebuilt only once DoPrepare has made it, so a parameter set earlier waits for n_.
  if (index == 0 && !wave_.empty()) BuildWave();
}

// The wave has max(n_, 1) entries; entry i is (i mod q) * param 0 / q. For example, with n_ = 40
// (q = 10) and param 0 = 20, entry 13 is 3 * 20 / 10 = 6.
void TWipeRipple::BuildWave() {
  // Four saw teeth of height param 0; a table too short for four teeth stays flat.
  wave_.assign(static_cast<size_t>(std::max(n_, 1)), 0);
  const int64_t q = n_ / 4;
  if (q <= 0) return;
  for (int64_t i = 0; i < n_; ++i) wave_[static_cast<size_t>(i)] = ClampI32((i % q) * params_[0] / q);
}

// The tables cover one quarter of qw_ by qh_ pixels, rounded up, which is mirrored four ways when
// drawing. n_, two thirds of the smaller half side, is the ring width.
void TWipeRipple::DoPrepare() {
  qw_ = (W + 1) / 2, qh_ = (H + 1) / 2;
  n_ = static_cast<int32_t>(2 * int64_t{std::min(W / 2, H / 2)} / 3);
  const double offX = W % 2 ? 0.0 : 0.5, offY = H % 2 ? 0.0 : 0.5;
  const size_t count = static_cast<size_t>(qw_) * static_cast<size_t>(qh_);
  dist_.resize(count), cos_.resize(count), sin_.resize(count);
  si_.resize(static_cast<size_t>(qw_)), sj_.resize(static_cast<size_t>(qw_));
  for (int32_t j = 0; j < qh_; ++j)
    for (int32_t i = 0; i < qw_; ++i) {
      const double dx = i + offX, dy = j + offY, h = std::sqrt(dx * dx + dy * dy);
      const size_t k = static_cast<size_t>(j) * static_cast<size_t>(qw_) + static_cast<size_t>(i);
      dist_[k] = wipe::RoundI32(h);
      // Unit direction in 16.16 fixed point, truncated; the centre pixel of an odd-sized picture
      // (h = 0) takes direction (1, 0).
      cos_[k] = h > 0 ? static_cast<int32_t>(std::trunc(dx / h * 65536)) : 65536;
      sin_[k] = h > 0 ? static_cast<int32_t>(std::trunc(dy / h * 65536)) : 0;
    }
  BuildWave();
}

// F runs from 0 to the corner radius plus n, so the ring sweeps outward until every pixel shows
// To.
void TWipeRipple::DrawStep() {
  const size_t count = static_cast<size_t>(qw_) * static_cast<size_t>(qh_);
  if (dist_.size() != count || count == 0) return;
  const int64_t n = n_;
  const int64_t F = Progress(int64_t{wipe::RoundI32(std::hypot(H / 2.0, W / 2.0))} + n);
  // Quarter pixel (i, j) shows From when its distance d >= F, To sampled through the wave
  // when F - n + 1 <= d < F, else To in place. The sample point is (r cos, r sin) in 16.16,
  // rounded to the quarter's pixel grid (whose centres sit half a pixel off on even sides).
  const int64_t inRing = std::min(F, F - n + 1);
  const int64_t roundX = W % 2 ? 32768 : 0, roundY = H % 2 ? 32768 : 0;
  TLockedRows d(*dest_), f(*from_), t(*to_);
  if (!d.ok() || !f.ok() || !t.ok()) return;
  if (si_.size() != static_cast<size_t>(qw_) || sj_.size() != static_cast<size_t>(qw_)) return;
  // Quarter coordinates to the four mirrored pixels.
  const int32_t xr = W / 2, xl = (W - 1) / 2, yb = H / 2, yt = (H - 1) / 2;
  for (int32_t j = 0; j < qh_; ++j) {
    const int32_t* dq = dist_.data() + static_cast<size_t>(j) * static_cast<size_t>(qw_);
    const int32_t* cq = cos_.data() + static_cast<size_t>(j) * static_cast<size_t>(qw_);
    const int32_t* sq = sin_.data() + static_cast<size_t>(j) * static_cast<size_t>(qw_);
    // Distances grow along a quarter row: To in place on [0, a), the ring on [a, b), From on [b, qw).
    const int32_t a = static_cast<int32_t>(std::lower_bound(dq, dq + qw_, inRing, [](int32_t v, int64_t x) { return v < x; }) - dq);
    const int32_t b = static_cast<int32_t>(std::lower_bound(dq + a, dq + qw_, F, [](int32_t v, int64_t x) { return v < x; }) - dq);
    for (int32_t i = a; i < b; ++i) {
      // For d in the ring [F - n + 1, F), the index d + n - 1 - F runs 0 ... n - 1, inside wave_.
      // r is the radius displaced by the wave.
      const int64_t r = int64_t{dq[i]} + wave_[static_cast<size_t>(int64_t{dq[i]} + (n - 1) - F)];
      // On odd sides, 32768 rounds to the nearest pixel. For example, r = 10 with cos 39321 (0.6)
      // gives (393210 + 32768) >> 16 = 6.
      const int64_t fi = (r * cq[i] + roundX) >> 16, fj = (r * sq[i] + roundY) >> 16;
      // A sample point falling outside the quarter keeps the pixel's own position.
      const bool inside = fi >= 0 && fj >= 0 && fi < qw_ && fj < qh_;
      si_[static_cast<size_t>(i)] = inside ? static_cast<int32_t>(fi) : i;
      sj_[static_cast<size_t>(i)] = inside ? static_cast<int32_t>(fj) : j;
    }
    // Top row, then bottom row; left half, then right half (the later write wins where the
    // halves share the middle line of an odd side).
    for (int down = 0; down < 2; ++down) {
      // y for the top half goes up from yt and for the bottom half down from yb; on odd H, yt ==
      // yb, so for j = 0 both passes write the same row.
      const int32_t y = down ? yb + j : yt - j;
      uint32_t* dr = d.Row32(y);
      const uint32_t* fr = f.Row32(y);
      const uint32_t* tr = t.Row32(y);
      // Left: pixel xl - i.
      if (a > 0) std::memcpy(dr + xl - a + 1, tr + xl - a + 1, static_cast<size_t>(a) * 4);
      for (int32_t i = a; i < b; ++i) {
        const int32_t sj = sj_[static_cast<size_t>(i)];
        // Each ring pixel reads To at the sampled quarter point, mirrored into this pixel's own
        // quadrant.
        dr[xl - i] = t.Row32(down ? yb + sj : yt - sj)[xl - si_[static_cast<size_t>(i)]];
      }
      // Pixels xl - qw_ + 1 ... xl - b are quarter columns qw_ - 1 ... b, which still show From.
      // For example, W = 5 gives xl = 2 and qw_ = 3, so the run starts at 0.
      if (b < qw_) std::memcpy(dr + xl - qw_ + 1, fr + xl - qw_ + 1, static_cast<size_t>(qw_ - b) * 4);
      // Right: pixel xr + i.
      if (a > 0) std::memcpy(dr + xr, tr + xr, static_cast<size_t>(a) * 4);
      for (int32_t i = a; i < b; ++i) {
        const int32_t sj = sj_[static_cast<size_t>(i)];
        dr[xr + i] = t.Row32(down ? yb + sj : yt - sj)[xr + si_[static_cast<size_t>(i)]];
      }
      // The right half mirrors the left: quarter column i is pixel xr + i.
      if (b < qw_) std::memcpy(dr + xr + b, fr + xr + b, static_cast<size_t>(qw_ - b) * 4);
    }
  }
}

// Blurs

void TWipeBlurWhite::DoPrepare() {
  // The blur radius is a twentieth of the smaller side; for example, 640 by 480 gives 24.
  const int32_t r = std::min(W, H) / 20;
  const TRect all = rects::Make(0, 0, W, H);
  blurFrom_.SetSize(W, H, 32);
  blurTo_.SetSize(W, H, 32);
  blurFrom_.Draw(0, 0, false, false, false, all, *from_);
  blurTo_.Draw(0, 0, false, false, false, all, *to_);
  blurFrom_.Storage().Blur(32, r);
  // To's blur is only set up here and then advanced by DrawStep, spreading its cost over the first
  // steps.
  blurToRun_ = TBoxBlurRun(blurTo_.Storage(), r);
}

void TWipeBlurWhite::Light(int32_t g) { dest_->FillRectAdd(dest_->BoundsRect(), Grey(g)); }
void TWipeBlurBlack::Light(int32_t g) { dest_->FillRectSub(dest_->BoundsRect(), Grey(g)); }

// Stages of b in 0 ... 639: from 0 to 255, From blends into its blur; from 256 to 319, the blurred
// From is lit up to grey 252; from 320 to 383, the blurred To is lit from 252 down to 0; from 384,
// To shows with its blur fading from 255 to 0.
void TWipeBlurWhite::DrawStep() {
  if (blurFrom_.Width() != W || blurFrom_.Height() != H) return;
  const TRect all = dest_->BoundsRect();
  const int64_t b = Progress(639);
  // To's blur: an eighth of its rows a step until it is shown, the rest then.
  blurToRun_.Run(b < 320 ? (int64_t{H} + 7) / 8 : blurToRun_.RowsLeft());
  if (b < 256) {
    dest_->Draw(0, 0, false, false, false, all, *from_);
    if (b > 0) dest_->DrawBlend(0, 0, static_cast<uint32_t>(b), false, false, false, all, blurFrom_);
  } else if (b < 320) {
    dest_->Draw(0, 0, false, false, false, all, blurFrom_);
    Light(static_cast<int32_t>((b - 256) * 4));
  } else if (b < 384) {
    dest_->Draw(0, 0, false, false, false, all, blurTo_);
    Light(static_cast<int32_t>((383 - b) * 4));
  } else {
    dest_->Draw(0, 0, false, false, false, all, *to_);
    if (639 - b > 0) dest_->DrawBlend(0, 0, static_cast<uint32_t>(std::min<int64_t>(639 - b, 255)), false, false, false, all, blurTo_);
  }
}

// Twists

void TWipeTwistH::DrawStep() {
  // A runs from 0 to 3π/2, and row yy starts turning yy / H * π/2 later. Below 0 a row shows From
  // and from π it shows To. In between, the row is squeezed to |cos e| * W pixels, centred, with
  // black at the sides: From while cos e > 0, the flipped To after.
  const double A = T() * 3 * std::numbers::pi / 2;
  TLockedRows d(*dest_), f(*from_), t(*to_);
  if (!d.ok() || !f.ok() || !t.ok()) return;
  for (int32_t y = 0; y < H; ++y) {
    const int32_t yy = Reverse ? H - 1 - y : y;
    const double e = A - static_cast<double>(yy) / H * std::numbers::pi / 2;
    uint32_t* dr = d.Row32(y);
    if (e < 0) {
      std::memcpy(dr, f.Row32(y), static_cast<size_t>(W) * 4);
      continue;
    }
    if (e >= std::numbers::pi) {
      std::memcpy(dr, t.Row32(y), static_cast<size_t>(W) * 4);
      continue;
    }
    std::memset(dr, 0, static_cast<size_t>(W) * 4);
    const double c = std::cos(e);
    const int64_t span = std::min<int64_t>(W, std::llabs(std::llround(c * W)));
    if (span <= 0) continue;
    const uint32_t* src = c > 0 ? f.Row32(y) : t.Row32(y);
    const int64_t left = (W - span) / 2;
    // Destination pixel k samples the centre of the k-th of span equal parts; for example, W = 100
    // and span 25 give source column 2 for k = 0.
    for (int64_t k = 0; k < span; ++k) dr[left + k] = src[((2 * k + 1) * W) / (2 * span)];
  }
}

// The same turn as TWipeTwistH, applied per column. Adjacent columns of one mode form runs, so
// plain From or To runs are copied row by row.
void TWipeTwistV::DrawStep() {
  const double A = T() * 3 * std::numbers::pi / 2;
  const size_t w = static_cast<size_t>(W);
  top_.resize(w), span_.resize(w), mode_.resize(w), srcRow_.resize(w), rem_.resize(w);
  runs_.clear();
  runs_.reserve(w);
  // Per column: 0 From, 1 To, 2 From squeezed, 3 To squeezed.
  for (int32_t x = 0; x < W; ++x) {
    const int32_t xx = Reverse ? W - 1 - x : x;
    const double e = A - static_cast<double>(xx) / W * std::numbers::pi / 2;
    const size_t i = static_cast<size_t>(x);
    if (e < 0) {
      mode_[i] = 0;
    } else if (e >= std::numbers::pi) {
      mode_[i] = 1;
    } else {
      const double c = std::cos(e);
      span_[i] = static_cast<int32_t>(std::min<int64_t>(H, std::llabs(std::llround(c * H))));
      top_[i] = (H - span_[i]) / 2;
      mode_[i] = c > 0 ? 2 : 3;
    }
    if (runs_.empty() || runs_.back().mode != mode_[i])
      runs_.push_back({x, x + 1, mode_[i]});
    else
      runs_.back().x1 = x + 1;
  }
  TLockedRows d(*dest_), f(*from_), t(*to_);
  if (!d.ok() || !f.ok() || !t.ok()) return;
  for (const TRun& run : runs_) {
    if (run.mode < 2) {
      const TLockedRows& src = run.mode == 0 ? f : t;
      for (int32_t y = 0; y < H; ++y)
        std::memcpy(d.Row32(y) + run.x0, src.Row32(y) + run.x0, static_cast<size_t>(run.x1 - run.x0) * 4);
      continue;
    }
    // Squeezed columns: black above and below the span, and line k of the span shows source
    // row ((2k + 1) H) div (2 span), stepped exactly as a quotient and remainder without
    // branches. Bands of rows, each column of the run in turn, so that a band's rows stay
    // in the first-level cache for the neighbouring columns.
    const TLockedRows& src = run.mode == 2 ? f : t;
    for (int32_t x = run.x0; x < run.x1; ++x) {
      const size_t i = static_cast<size_t>(x);
      // A zero span gives a denominator of 1, which keeps the division defined; such a column is
      // then all black.
      const int64_t den = std::max<int64_t>(1, 2 * int64_t{span_[i]});
      srcRow_[i] = H / den, rem_[i] = H % den;
    }
    constexpr int32_t kBand = 96;
    uint8_t* const dBase = d.Row(0);
    const uint8_t* const sBase = src.Row(0);
    // With H = 1, 1 % H is 0, so both pitches are 0 and only row 0 is touched.
    const int64_t dPitch = d.Row(1 % H) - d.Row(0), sPitch = src.Row(1 % H) - src.Row(0);
    for (int32_t y0 = 0; y0 < H; y0 += kBand) {
      const int32_t y1 = std::min(H, y0 + kBand);
      for (int32_t x = run.x0; x < run.x1; ++x) {
        const size_t i = static_cast<size_t>(x);
        // top and end clip the column's span to the band [y0, y1).
        const int32_t top = std::clamp(top_[i], y0, y1), end = std::clamp(top_[i] + span_[i], top, y1);
        // Byte offsets of (x, y) in the destination and of (x, source row) in the source.
        int64_t out = int64_t{y0} * dPitch + int64_t{x} * 4;
        for (int32_t y = y0; y < top; ++y, out += dPitch) *reinterpret_cast<uint32_t*>(dBase + out) = 0;
        if (top < end) {
          const int64_t den = 2 * int64_t{span_[i]};
          // Each output line advances 2H / (2 span) rows, plus one on a carry. For example, H =
          // 100 and span 25 give a start at row 2, a step of 4 and a remainder step of 0, so rows
          // 2, 6, 10 follow, matching (2k + 1) * 100 / 50.
          const int64_t dr = (2 * int64_t{H}) % den, step = (2 * int64_t{H}) / den * sPitch;
          int64_t in = srcRow_[i] * sPitch + int64_t{x} * 4, r = rem_[i];
          for (int32_t y = top; y < end; ++y, out += dPitch) {
            *reinterpret_cast<uint32_t*>(dBase + out) = *reinterpret_cast<const uint32_t*>(sBase + in);
            r += dr;
            // carry is all ones when the remainder reaches den, so the masks take den off r and
            // add one more pitch without a branch.
            const int64_t carry = -static_cast<int64_t>(r >= den);
            r -= den & carry;
            in += step + (sPitch & carry);
          }
          // The next source row, kept only while the span goes on (then in stays inside).
          if (end < top_[i] + span_[i]) srcRow_[i] = (in - int64_t{x} * 4) / sPitch, rem_[i] = r;
        }
        for (int32_t y = end; y < y1; ++y, out += dPitch) *reinterpret_cast<uint32_t*>(dBase + out) = 0;
      }
    }
  }
}

// Falling chips

int64_t TWipeCrack::FallLength(int64_t h) {
  // The loops move the floating estimate until Drop(u) > h, with Drop(u - 1) <= h unless u is 0.
  h = std::max<int64_t>(h, 0);
  // The positive root of 5u^2 - 1500u = 1000 (h + 1), then corrected to the exact integer.
  int64_t u = static_cast<int64_t>(std::ceil((1500.0 + std::sqrt(1500.0 * 1500.0 + 20000.0 * (static_cast<double>(h) + 1))) / 10));
  while (u > 0 && Drop(u - 1) > h) --u;
  while (Drop(u) <= h) ++u;
  return u;
}

void TWipeCrack::DoPrepare() {
  // Chips are at least 16 pixels, and the start delay between chips is at least 0; both are
  // written back to params_.
  params_[0] = std::max(params_[0], 16);
  params_[1] = std::max(params_[1], 0);
  chips_.clear();
  hasDiff_ = Option && wipe::DifferenceMask(*from_, *to_, W, H, diff_);
  if (W <= 0 || H <= 0) return;
  const int64_t s = params_[0];
  // Counts round up, so the last column and row are narrower; for example, W = 100 with s = 16
  // gives 7 columns, the last one 96 ... 100.
  const int64_t cols = (W + s - 1) / s, rows = (H + s - 1) / s;
  std::vector<TRect> grid;
  grid.reserve(static_cast<size_t>(cols * rows));
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c)
      grid.push_back(rects::Make(static_cast<int32_t>(c * s), static_cast<int32_t>(r * s),
                                 static_cast<int32_t>(std::min<int64_t>(W, (c + 1) * s)),
                                 static_cast<int32_t>(std::min<int64_t>(H, (r + 1) * s))));
  TWipeRandom& rnd = Random();
  chips_.reserve(grid.size());
  // Chips are picked in random order: each pick takes a random remaining cell and moves the last
  // remaining cell into its place. Chip i starts at i * params_[1].
  for (size_t left = grid.size(); left > 0; --left) {
    const size_t k = rnd.Below(static_cast<uint32_t>(left));
    TWipeCrackDraw chip;
    chip.rect = grid[k];
    grid[k] = grid[left - 1];
    chip.start = static_cast<int64_t>(chips_.size()) * params_[1];
    chip.drift = rnd.Range(-100, 99);
    chips_.push_back(chip);
  }
  if (hasDiff_) {
    TLockedRows m(diff_);
    for (TWipeCrackDraw& c : chips_) {
      int64_t differ = 0;
      for (int32_t y = c.rect.top; y < c.rect.bottom; ++y)
        for (int32_t x = c.rect.left; x < c.rect.right; ++x) differ += m.Row(y)[x] != 0;
      const int64_t area = rects::Width(c.rect) * rects::Height(c.rect);
      // Kind 0 has no differing pixel and is not drawn, kind 1 differs everywhere and is drawn
      // plainly, and kind 2 is drawn through the mask.
      c.kind = differ == 0 ? 0 : differ == area ? 1 : 2;
    }
  }
  fall_ = FallLength(H);
  // The last chip starts at (count - 1) * params_[1] and then falls for fall_ steps.
  timeline_ = fall_ + (static_cast<int64_t>(chips_.size()) - 1) * params_[1];
}

void TWipeCrack::DrawChip(const TWipeCrackDraw& c, int64_t dx, int64_t dy) {
  if (hasDiff_ && c.kind == 0) return;
  const int32_t x = ClampI32(c.rect.left + dx), y = ClampI32(c.rect.top + dy);
  if (hasDiff_ && c.kind == 2) {
    dest_->DrawAlpha(x, y, diff_, false, false, c.rect, *from_);
    return;
  }
  dest_->Draw(x, y, false, false, false, c.rect, *from_);
}

void TWipeCrack::DrawStep() {
  dest_->Draw(0, 0, false, false, false, dest_->BoundsRect(), *to_);
  if (chips_.empty()) return;
  const int64_t now = Progress(timeline_);
  const int64_t p1 = params_[1];
  // Chips 0 .. last have started.
  const int64_t last = p1 > 0 ? std::min<int64_t>(now / p1, static_cast<int64_t>(chips_.size()) - 1)
                              : static_cast<int64_t>(chips_.size()) - 1;
  // Waiting chips are drawn in place first, then falling chips from the newest back, so earlier
  // chips end up on top.
  for (size_t i = static_cast<size_t>(last + 1); i < chips_.size(); ++i) DrawChip(chips_[i], 0, 0);
  for (int64_t i = last; i >= 0; --i) {
    const TWipeCrackDraw& c = chips_[static_cast<size_t>(i)];
    const int64_t u = std::min(now - c.start, fall_);
    const int64_t dy = Drop(u);
    // Once a chip's top reaches H, it is skipped, since its drop stays at least that large from
    // then on.
    if (c.rect.top + dy >= H) continue;  // below the picture for good
    DrawChip(c, DriftX(u, c.drift), dy);
  }
}

// Zoom

void TWipeZoomin::DrawStep() {
  // d runs from 0 to 2. In the first half, a shrinking window of From is stretched over the whole
  // destination; in the second half, a growing window of To is. The window centre moves toward
  // (params_[0], params_[1]) and back as f rises to 1 and falls again.
  const double d = 2 * T();
  const bool first = d <= 1;
  TCustomDIBX& pic = first ? *from_ : *to_;
  const double g = first ? 1 - d : d - 1, f = first ? d : 2 - d;
  // For example, W = 640 at d = 0.5 gives g = 0.5 and a window 320 wide. The clamps keep the
  // window at least one pixel and inside the picture.
  const int32_t pw = std::clamp(wipe::RoundI32(W * g), 1, W), ph = std::clamp(wipe::RoundI32(H * g), 1, H);
  const double cx = W / 2.0 + (params_[0] - W / 2.0) * f, cy = H / 2.0 + (params_[1] - H / 2.0) * f;
  const int32_t left = std::clamp(wipe::RoundI32(cx - pw / 2.0), 0, W - pw);
  const int32_t top = std::clamp(wipe::RoundI32(cy - ph / 2.0), 0, H - ph);
  wipe::StretchDraw32(*dest_, dest_->BoundsRect(), pic, rects::Make(left, top, left + pw, top + ph), 255);
}

}  // namespace qubo
