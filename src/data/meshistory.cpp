#include "data/meshistory.h"

namespace qubo {

TQuboNewHistory::TQuboNewHistory(TQuboHistoryFormat* format) : format_(format) {}
TQuboNewHistory::~TQuboNewHistory() = default;
int32_t TQuboNewHistory::Size() const { return 0; }
int32_t TQuboNewHistory::Count() const { return 0; }
void TQuboNewHistory::SetMaxCount(int32_t n) { maxCount_ = n; }
void TQuboNewHistory::Register(THistoryBox&, const std::string&, const std::string&, int32_t, int32_t, int32_t,
                               int32_t) {}
void TQuboNewHistory::Commit(const std::string&) {}
void TQuboNewHistory::Show(int32_t, int32_t, THistoryBox&) {}
void TQuboNewHistory::Clear() {}
void TQuboNewHistory::SaveToStream(TStream&) const {}
void TQuboNewHistory::LoadFromStream(TStream&, int32_t) {}
TQuboHistData TQuboNewHistory::BlocksInWindow(int32_t, int32_t, int32_t& offset) const {
  offset = 0;
  return {};
}
void TQuboNewHistory::ApplyFormat() {}
void TQuboNewHistory::CommitPlain() {}
void TQuboNewHistory::CommitLayout() {}
void TQuboNewHistory::Trim() {}

TQuboHistoryFormat::TQuboHistoryFormat(std::string name)
    : name_(std::move(name)), history_(std::make_unique<TQuboNewHistory>(this)) {}
void TQuboHistoryFormat::ResetSettings() { fontHeight = fontBorder = fontShadow = width = height = lineSpace = 0; }

TQuboHistoryFormatManager::TQuboHistoryFormatManager() { Reset(); }
TQuboHistoryFormatManager::~TQuboHistoryFormatManager() = default;
TQuboHistoryFormat* TQuboHistoryFormatManager::Find(const std::string& name) const {
  for (const auto& f : formats_)
    if (f->Name() == name) return f.get();
  return nullptr;
}
TQuboHistoryFormat& TQuboHistoryFormatManager::FindOrAdd(const std::string& name) {
  if (TQuboHistoryFormat* f = Find(name)) return *f;
  formats_.push_back(std::make_unique<TQuboHistoryFormat>(name));
  return *formats_.back();
}
void TQuboHistoryFormatManager::Reset() {
  formats_.clear();
  FindOrAdd(std::string());
}
void TQuboHistoryFormatManager::Register(THistoryBox&, const std::string&, const std::string&, int32_t, int32_t,
                                         int32_t, int32_t) {}
void TQuboHistoryFormatManager::Commit(const std::string&) {}
void TQuboHistoryFormatManager::ClearAll() {}
TQuboNewHistory& TQuboHistoryFormatManager::DefaultHistory() { return FindOrAdd(std::string()).History(); }
void TQuboHistoryFormatManager::SetTextServices(TFontPixelManager* glyphs, TWdImageSource* images) {
  glyphs_ = glyphs;
  images_ = images;
}
void TQuboHistoryFormatManager::SaveToStream(TStream&) const {}
void TQuboHistoryFormatManager::LoadFromStream(TStream&, int32_t) {}
void TQuboHistoryFormatManager::ApplyServices(TQuboHistoryFormat&) const {}

}  // namespace qubo
