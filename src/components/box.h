#pragma once
// Rectangle surfaces: TQuboBox (kind LT_BOX: a fill in the control's colour with an optional
// border, drawn with the alpha convention of images, optionally driven by a film) and its
// fading afterimage copy TQuboBlurBox.

#include <cstdint>
#include <memory>
#include <string>

#include "components/image.h"

namespace qubo {

class TQuboBox : public TQuboControl, public film::TFilmTarget {
 public:
  explicit TQuboBox(TQuboBaseList* scene);
  ~TQuboBox() override;
  uint8_t GetKind() const override { return LT_BOX; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  int32_t BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int32_t v);
  int32_t BorderColor() const { return borderColor_; }
  void SetBorderColor(int32_t v);
  int32_t Alpha() const { return alpha_; }
  void SetAlpha(int32_t v);
  const std::string& Source() const { return source_; }
  void SetSource(const std::string& name);
  bool Repeat() const { return repeat_; }
  void SetRepeat(bool v);
  bool IsPaused() const override { return paused_; }
  int32_t BlurSpan() const { return blurSpan_; }
  int32_t BlurDelay() const { return blurDelay_; }
  void SetBlurSpan(int32_t v);

  bool HasFilm() const override { return film_ != nullptr; }
  bool TakeFilmEnd() override { return film_ && film_->TakeEnd(); }
  void Paint(TCustomDIBX& surface) override;
  bool Tick() override;
  // A film track's colours, border, alpha and afterimage values (filmlink.cpp).
  void ApplyFilmLook(const film::TFilmLook& look) override;

  void Sync(TRecordSync& s) override;

 protected:
  void RecordAfterimageState();

  int32_t borderWidth_ = 0, borderColor_ = -1, alpha_ = 255;
  std::string onIdle_, source_;
  bool repeat_ = false, autoScrap_ = false;
  std::string onPlayEnd_;
  bool paused_ = false;
  int32_t blurSpan_ = 0, blurDelay_ = 0, blurClock_ = 0;
  struct TBlurState {
    int32_t left = 0, top = 0, width = 0, height = 0, border = 0;
    bool operator==(const TBlurState&) const = default;
  } blurState_;
  std::unique_ptr<TImageFilm> film_;
};

// An afterimage of a box; kind 0, so it is never saved.
class TQuboBlurBox : public TQuboBox {
 public:
  TQuboBlurBox(TQuboBaseList* scene, TQuboBox& source);
  void Place(TQuboBox& source);
  uint8_t GetKind() const override { return LT_NONE; }
  bool WantsAutoName() const override { return false; }
  const TQuboControl* AfterimageSource() const override;
  int32_t AfterimageOrder() const override { return static_cast<int32_t>(static_cast<uint32_t>(alpha_) & 0xFF); }
  int32_t StartAlpha() const { return startAlpha_; }
  int32_t FadeTime() const { return fadeTime_; }
  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool Tick() override;

 private:
  TObjectHandle source_;
  int32_t fadeClock_ = 0, fadeTime_ = 0, startAlpha_ = 0;
};

}  // namespace qubo
