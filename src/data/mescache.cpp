#include "data/mescache.h"

namespace qubo {

namespace {
TMesPageSource* g_source = nullptr;
const std::string kEmpty;
}  // namespace

void SetMesPageSource(TMesPageSource* source) { g_source = source; }
TMesPageSource* MesPageSource() { return g_source; }

bool IsTextInsCommand(const TPage&, int32_t) { return false; }
const std::string& TextInsText(const TPage&, int32_t) { return kEmpty; }

TKoWord* TMesDataCache::GetDocument(int32_t) { return nullptr; }
TMesPageSource* TMesDataCacheList::PageSource() const { return source_ != nullptr ? source_ : g_source; }
TKoWord* TMesDataCacheList::GetDocument(const std::string&, int32_t) { return nullptr; }

const std::string& TQuboHistData::ResolvedName(int32_t) const { return kEmpty; }
void TQuboHistData::Add(const std::string&, int32_t, int32_t, int32_t, int32_t, const std::string&) {}
void TQuboHistData::AddRaw(Block) {}
void TQuboHistData::Clear() {}
void TQuboHistData::SaveToStream(TStream&) const {}
void TQuboHistData::LoadFromStream(TStream&, int32_t) {}

void TQuboNewMesData::AddSegment(const std::string&, int32_t, int32_t, int32_t, int32_t) {}
void TQuboNewMesData::SetSource(const std::string&, int32_t) {}
void TQuboNewMesData::Build(TKoWord&, TWdPageList&, bool, bool, int32_t) {}
void TQuboNewMesData::SaveToStream(TStream&) const {}
void TQuboNewMesData::LoadFromStream(TStream&, int32_t) {}
void TQuboNewMesData::BuildFromSegments(TKoWord&, TWdPageList&, bool) {}
void TQuboNewMesData::BuildBlocks(TKoWord&, TWdPageList&, bool, int32_t) {}

void SetExtraText(TKoWord&, const std::string&) {}

}  // namespace qubo
