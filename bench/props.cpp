// Property reads and writes through the front (10^6 each) on a live control, with the value
// unchanged and changed, counting heap allocations (operator new is replaced here) and
// invalidations per operation; beside the two peers a property dispatch is usually compared
// with: one virtual setter call that compares and returns, and a std::unordered_map keyed by
// property id.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>

#include "scene/baselist.h"
#include "scene/object.h"
#include "scene/propfront.h"
#include "script/params.h"

namespace {

uint64_t gAllocs = 0;

// Kept out of line so the compiler does not pair the inlined free with operator new.
[[gnu::noinline]] void* Allocate(std::size_t n) {
  ++gAllocs;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

using namespace qubo;

namespace {

constexpr int64_t kOps = 1000000;

class TCountingControl : public TQuboControl {
 public:
  using TQuboControl::TQuboControl;
  void Invalidate() override {
    ++invalidations;
    TQuboControl::Invalidate();
  }
  uint64_t invalidations = 0;
};

struct TRig {
  TQuboBaseList scene{nullptr, 800, 600};
  TCountingControl* control;
  TRig() {
    control = scene.New<TCountingControl>();
    control->SetParent(scene.FrontBase());
    control->SetBounds(10, 10, 100, 100);
    control->SetTag("tag");
  }
};

// Runs body once per iteration and reports allocations and invalidations per operation.
template <class Body>
void Measure(benchmark::State& state, TRig& rig, Body body) {
  const uint64_t allocs0 = gAllocs, inval0 = rig.control->invalidations;
  int64_t k = 0;
  for (auto _ : state) body(k++);
  const double n = static_cast<double>(state.iterations());
  state.counters["allocs/op"] = static_cast<double>(gAllocs - allocs0) / n;
  state.counters["invalidations/op"] = static_cast<double>(rig.control->invalidations - inval0) / n;
}

void BM_SetPropUnchanged(benchmark::State& state) {
  TRig rig;
  auto v = NewParam(PT_INT);
  v->SetInt(10);
  Measure(state, rig, [&](int64_t) { SetProp(*rig.control, PR_LEFT, *v); });
}
BENCHMARK(BM_SetPropUnchanged)->Iterations(kOps);

void BM_SetPropChanged(benchmark::State& state) {
  TRig rig;
  auto a = NewParam(PT_INT), b = NewParam(PT_INT);
  a->SetInt(11);
  b->SetInt(12);
  Measure(state, rig, [&](int64_t k) { SetProp(*rig.control, PR_LEFT, (k & 1) != 0 ? *a : *b); });
}
BENCHMARK(BM_SetPropChanged)->Iterations(kOps);

// A string property set from a string value it already holds (short text).
void BM_SetPropStringUnchanged(benchmark::State& state) {
  TRig rig;
  auto v = NewParam(PT_STR);
  v->SetStr("tag");
  Measure(state, rig, [&](int64_t) { SetProp(*rig.control, PR_TAG, *v); });
}
BENCHMARK(BM_SetPropStringUnchanged)->Iterations(kOps);

void BM_GetPropInt(benchmark::State& state) {
  TRig rig;
  auto out = NewParam(PT_INT);
  Measure(state, rig, [&](int64_t) {
    GetProp(*rig.control, PR_LEFT, *out);
    benchmark::DoNotOptimize(out.get());
  });
}
BENCHMARK(BM_GetPropInt)->Iterations(kOps);

// The real zoom answered from the integer one (a plain control has none: 0).
void BM_GetPropRealForm(benchmark::State& state) {
  TRig rig;
  auto out = NewParam(PT_FLOAT);
  Measure(state, rig, [&](int64_t) {
    GetProp(*rig.control, PR_FLOATZOOMX, *out);
    benchmark::DoNotOptimize(out.get());
  });
}
BENCHMARK(BM_GetPropRealForm)->Iterations(kOps);

void BM_GetPropTypedInt(benchmark::State& state) {
  TRig rig;
  TPropValue v;
  Measure(state, rig, [&](int64_t) {
    GetPropValue(*rig.control, PR_LEFT, v);
    benchmark::DoNotOptimize(v.i);
  });
}
BENCHMARK(BM_GetPropTypedInt)->Iterations(kOps);

// ---- Peers

class TPlainObject {
 public:
  virtual ~TPlainObject() = default;
  virtual void SetLeft(int32_t v);
  virtual int32_t Left() const { return left_; }
  uint64_t invalidations = 0;

 private:
  int32_t left_ = 0;
};
void TPlainObject::SetLeft(int32_t v) {
  if (v == left_) return;
  ++invalidations;
  left_ = v;
  ++invalidations;
}

void BM_PeerVirtualSetter(benchmark::State& state) {
  TPlainObject* o = new TPlainObject;
  benchmark::DoNotOptimize(o);
  int32_t values[2] = {11, 12};
  for (auto _ : state) {
    for (int32_t v : values) o->SetLeft(v);
    benchmark::ClobberMemory();
  }
  state.counters["invalidations/op"] =
      static_cast<double>(o->invalidations) / (2.0 * static_cast<double>(state.iterations()));
  delete o;
}
BENCHMARK(BM_PeerVirtualSetter)->Iterations(kOps / 2);

void BM_PeerUnorderedMap(benchmark::State& state) {
  std::unordered_map<int32_t, int32_t> props;
  for (int32_t id = 0; id < 171; ++id) props[id] = id;
  int32_t id = PR_LEFT;
  benchmark::DoNotOptimize(id);
  int64_t k = 0;
  for (auto _ : state) {
    int32_t& slot = props[id];
    const int32_t v = (k++ & 1) != 0 ? 11 : 12;
    if (slot != v) slot = v;
    benchmark::DoNotOptimize(slot);
  }
}
BENCHMARK(BM_PeerUnorderedMap)->Iterations(kOps);

}  // namespace
