/*
 * Loads a page's bytes into its command list and gives commands runnable expressions.
 * LoadFromBytes wraps the bytes in a small read-only stream, reads the page image and, for a
 * runnable version, hands it to LoadFromImage, which makes one command per record and lets each
 * Load it. A command flattens its fields' stored expressions into one vector indexed through
 * exprStart_, and Expr turns each into a TQuboParser only on first use. The Eval helpers run such
 * an expression against the engine's context and convert its result, answering false when there is
 * none.
 */
#include "script/page.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "script/callman.h"
#include "script/paramcollection.h"
#include "support/errors.h"

namespace qubo {

namespace {

// A read-only stream over the bytes of a page: the loader's many small reads, without the
// size query a general memory stream makes on each.
class TPageBytes final : public TStream {
 public:
  explicit TPageBytes(std::vector<uint8_t> bytes) : data_(std::move(bytes)), size_(static_cast<int64_t>(data_.size())) {}

  int64_t Read(void* buffer, int64_t count) override {
    // Non-positive counts and reads at or past the end answer 0 bytes.
    if (count <= 0 || pos_ >= size_) return 0;
    const int64_t n = std::min(count, size_ - pos_);
    const uint8_t* from = data_.data() + pos_;
    // One- and four-byte reads, the frequent small ones, get fixed-size copies.
    if (n == 1)
      *static_cast<uint8_t*>(buffer) = *from;
    else if (n == 4)
      std::memcpy(buffer, from, 4);
    else
      std::memcpy(buffer, from, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  // Writes are refused: nothing is written and 0 is answered.
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    // Current and End count from pos_ and size_; any other origin counts from 0.
    const int64_t base = origin == SeekOrigin::Current ? pos_ : origin == SeekOrigin::End ? size_ : 0;
    int64_t target = base + offset;
    // An offset that would overflow leaves the position at base and a negative target clamps to 0;
    // a position past the end is kept, and Read then answers 0.
    if (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) target = base;
    pos_ = std::max<int64_t>(0, target);
    return pos_;
  }
  int64_t GetSize() override { return size_; }

 private:
  std::vector<uint8_t> data_;
  int64_t size_;
  int64_t pos_ = 0;
};

}  // namespace

// ---- TCommand

void TCommand::Load(TCommandRecord record) {
  record_ = std::move(record);
  exprStart_.clear();
  const TCommandDef& def = CommandDef(record_.Code());
  // The fields are resized to the definition's count, so a record with fewer fields gets empty
  // ones and extra fields are dropped.
  record_.fields.resize(def.fields.size());
  exprStart_.reserve(record_.fields.size() + 1);
  // One start per field plus an end mark: fields with 2, 0 and 1 expressions give 0, 2, 2, 3, so
  // field f owns exprs_ from exprStart_[f] up to exprStart_[f+1].
  uint32_t n = 0;
  for (const TFieldValue& f : record_.fields) {
    exprStart_.push_back(n);
    n += static_cast<uint32_t>(f.exprs.size());
  }
  exprStart_.push_back(n);
  // Runnable forms are made when a command first runs: most commands of a page never do.
  exprs_.clear();
  exprs_.resize(n);
  // The virtual flags are read once here; Continues and Disabled answer these copies.
  continues_ = ContinueFlag() != 0;
  disabled_ = IsDisabled();
}

// The base command only advances to the next one.
void TCommand::Execute(TCallMan&, TPageRef&, int32_t& pc) { ++pc; }

TPage* TCommand::Page() const { return owner_ != nullptr ? owner_->Page() : nullptr; }

const TFieldValue& TCommand::Field(size_t f) const {
  static const TFieldValue kEmpty;
  // An index past the record answers a shared empty field.
  return f < record_.fields.size() ? record_.fields[f] : kEmpty;
}

size_t TCommand::ExprCount(size_t f) const {
  // A field past the last has no start pair and counts 0.
  return f + 1 < exprStart_.size() ? exprStart_[f + 1] - exprStart_[f] : 0;
}

TQuboParser& TCommand::Expr(size_t f, size_t j) {
  if (j < ExprCount(f)) {
    std::unique_ptr<TQuboParser>& p = exprs_[exprStart_[f] + j];
    if (!p) {
      p = std::make_unique<TQuboParser>();
      p->LoadFromStored(record_.fields[f].exprs[j]);
    }
    return *p;
  }
  // A field the page's version does not have: an empty expression has no value.
  static thread_local TQuboParser empty;
  // Kept per thread and never loaded, so Eval finds it Empty and answers null.
  return empty;
}

TQuboParser* TCommand::PropExpr(int id) {
  for (size_t f = 0; f < record_.fields.size(); ++f) {
    const auto& ids = record_.fields[f].propIds;
    for (size_t j = 0; j < ids.size(); ++j) {
      // The first field and position whose id matches wins; a position past the field's
      // expressions gives the empty expression.
      if (ids[j] == id) return &Expr(f, j);
    }
  }
  return nullptr;
}

const TCustomParam* TCommand::Eval(TCallMan& engine, TQuboParser& e) {
  if (e.Empty()) return nullptr;
  // Success is not checked here: a failed run leaves Result null, which is then the answer.
  e.Execute(engine.Context());
  return e.Result();
}

bool TCommand::EvalInt(TCallMan& engine, TQuboParser& e, int32_t& out) {
  const TCustomParam* v = Eval(engine, e);
  if (v == nullptr) return false;
  out = v->AsInt();
  return true;
}

bool TCommand::EvalBool(TCallMan& engine, TQuboParser& e, bool& out) {
  const TCustomParam* v = Eval(engine, e);
  if (v == nullptr) return false;
  out = v->AsBool();
  return true;
}

bool TCommand::EvalStr(TCallMan& engine, TQuboParser& e, std::string& out) {
  const TCustomParam* v = Eval(engine, e);
  if (v == nullptr) return false;
  out = v->AsStr();
  return true;
}

bool TCommand::Condition(TCallMan& engine, TQuboParser& e, bool emptyValue) {
  if (e.Empty()) return emptyValue;
  bool b = false;
  // A failed run or a missing value counts as false.
  return EvalBool(engine, e, b) && b;
}

// ---- TComList

int32_t TComList::IndexOf(const TCommand* c) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == c) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- TPage

TPage::TPage(const TCommandFactory* commands)
    : masks_(DefaultPropertyMasks()), commands_(this), sceneCommands_(commands) {}

TPage::LoadResult TPage::LoadFromBytes(const std::string& name, std::vector<uint8_t> bytes) {
  commands_.Clear();
  name_ = name;
  TPageBytes stream(std::move(bytes));
  TPageImage image;
  const TPageReadResult r = ReadPageImage(stream, name, image);
  version_ = image.version;
  // TooOld and TooNew return with the list cleared but name and version already set.
  if (r == TPageReadResult::TooOld) return LoadResult::TooOld;
  if (r == TPageReadResult::TooNew) return LoadResult::TooNew;
  LoadFromImage(name, std::move(image));
  return LoadResult::Loaded;
}

void TPage::LoadFromImage(const std::string& name, TPageImage image) {
  commands_.Clear();
  name_ = name;
  version_ = image.version;
  resultType_ = image.resultType;
  masks_ = image.Masks();
  // If making or loading any record raises, the list is emptied before the error goes on; name,
  // version and masks stay replaced.
  try {
    for (TCommandRecord& rec : image.commands) {
      std::unique_ptr<TCommand> c = CreateCommand(&commands_, rec.typeByte, sceneCommands_);
      c->Load(std::move(rec));
      commands_.Add(std::move(c));
    }
  } catch (...) {
    commands_.Clear();
    throw;
  }
}

int32_t TPage::FindLabel(const std::string& name) const {
  for (int32_t i = 0; i < commands_.Count(); ++i) {
    // Labels are searched linearly from the top, so the first of a duplicated name wins.
    if (commands_.Get(i)->IsLabel(name)) return i;
  }
  return -1;
}

}  // namespace qubo
