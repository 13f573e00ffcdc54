/*
 * Downloads a URL on a worker thread and hands the finished body back during the scene's tick.
 * SetSource starts a platform download tagged with the component's packed handle, posting into a
 * mailbox that all HTTP components of the scene share. Tick drains that mailbox, resolves each tag
 * to a live component and calls Finish. Finish stores the body, clears the cached text and raises
 * PR_ONPLAYEND. On its first read, PR_TEXT converts the stored EUC-JP bytes to code page 932 lines
 * joined by byte 0x01.
 */
#include "components/httpcomp.h"

#include <utility>
#include <vector>

#include "components/kinds.h"
#include "data/dbs.h"
#include "scene/baselist.h"
#include "support/sjis.h"

namespace qubo {

namespace {

// The slot goes in the high 32 bits and the generation in the low 32, so UnpackHandle restores
// both exactly.
uint64_t PackHandle(TObjectHandle h) { return (uint64_t{h.slot} << 32) | h.generation; }
TObjectHandle UnpackHandle(uint64_t tag) {
  return TObjectHandle{static_cast<uint32_t>(tag >> 32), static_cast<uint32_t>(tag)};
}

}  // namespace

std::string EucJpToCp932(std::string_view euc) {
  std::string out;
  out.reserve(euc.size());
  for (size_t i = 0; i < euc.size(); ++i) {
    const auto b = static_cast<uint8_t>(euc[i]);
    if (b == 0) {
      out += ' ';
      continue;
    }
    // Single bytes 0x01-0x80 and 0xFF pass through unchanged, so ASCII text is copied as it is.
    if (b <= 0x80 || b == 0xFF) {
      out += static_cast<char>(b);
      continue;
    }
    if (i + 1 >= euc.size()) break;  // the second byte of the pair is missing
    const auto t = static_cast<uint8_t>(euc[++i]);
    // For 0x8E the next byte is copied as a single byte, unless it would start a double-byte
    // character in the output; then it is replaced by '?'.
    if (b == 0x8E) {
      out += t == 0 ? ' ' : sjis::IsLeadByte(t) ? '?' : static_cast<char>(t);
      continue;
    }
    const uint32_t j1 = b & 0x7Fu, j2 = t & 0x7Fu;
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) {
      out += '?';
      continue;
    }
    // JIS row pairs share a lead byte: odd rows take trail bytes 0x40-0x9E (skipping 0x7F),
    // even rows 0x9F-0xFC.
    const uint32_t s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    const uint32_t s2 = (j1 & 1) != 0 ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
    out += static_cast<char>(s1);
    out += static_cast<char>(s2);
  }
  return out;
}

std::string HttpResultText(std::string_view euc) {
  const std::vector<std::string> lines = SplitTextLines(EucJpToCp932(euc));
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines are joined with byte 0x01 and no separator is added at the end, so a single line comes
    // back unchanged.
    if (i > 0) out += '\x01';
    out += lines[i];
  }
  return out;
}

// ---- TQuboHttp

TQuboHttp::TQuboHttp(TQuboBaseList* scene) : TQuboComponent(scene) {}

TQuboHttp::~TQuboHttp() {
  // Cancelled and joined here; what the worker posted before it saw the cancel goes too.
  download_.reset();
  // The download is reset before the drop. Once the worker has been joined, nothing more can
  // arrive under this tag after the mailbox is cleared.
  if (mailbox_) mailbox_->Drop(tag_);
}

bool TQuboHttp::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_SOURCE:
      out.type = PT_STR;
      out.s = url_;
      return true;
    case PR_ONPLAYEND:
      out.type = PT_STR;
      out.s = onPlayEnd_;
      return true;
    case PR_TEXT:
      out.type = PT_STR;
      // The converted text is cached until result_ changes; SetSource and Finish both clear the
      // cache.
      if (!text_) text_ = HttpResultText(result_);
      out.s = *text_;
      return true;
    default:
      return TQuboComponent::GetPropValue(id, out);
  }
}

bool TQuboHttp::SetPropValue(TPropId id, const TPropValue& value) {
  switch (id) {
    case PR_SOURCE:
      SetSource(value.s);
      return true;
    case PR_ONPLAYEND:
      onPlayEnd_ = value.s;
      return true;
    case PR_TEXT:
      return true;  // the text is the download's; a set changes nothing
    default:
      return TQuboComponent::SetPropValue(id, value);
  }
}

std::shared_ptr<platform::THttpMailbox> TQuboHttp::SceneMailbox() {
  // Once it has a mailbox, the component keeps it. The first call shares the mailbox of any other
  // HTTP component in the scene, so one tick delivers every download, and a new mailbox is made
  // only when none exists.
  if (mailbox_) return mailbox_;
  if (TQuboBaseList* scene = Scene()) {
    for (TQuboObject* o : scene->Registry().Objects()) {
      auto* other = dynamic_cast<TQuboHttp*>(o);
      if (other != nullptr && other != this && other->mailbox_) return mailbox_ = other->mailbox_;
    }
  }
  return mailbox_ = std::make_shared<platform::THttpMailbox>();
}

void TQuboHttp::SetSource(const std::string& value) {
  // A set made while a download runs is ignored entirely, including the URL.
  if (download_) return;
  result_.clear();
  text_.reset();
  if (!value.empty() && value[0] == '!') {
    // "!name" reads the other component's last finished result. If that component is still
    // downloading, this is its previous body, or empty.
    const TQuboObject* named = Scene() != nullptr ? Scene()->FindObject(std::string_view(value).substr(1)) : nullptr;
    const auto* other = dynamic_cast<const TQuboHttp*>(named);
    url_ = other != nullptr ? other->result_ : std::string();
  } else {
    url_ = value;
  }
  // The tag is taken from the current handle for each download, and Tick matches it against tag_
  // before delivering.
  tag_ = PackHandle(Handle());
  download_ = std::make_unique<platform::THttpDownload>(url_, SceneMailbox(), tag_, options_);
}

bool TQuboHttp::Tick() {
  if (!mailbox_) return false;
  TQuboBaseList* scene = Scene();
  for (auto& entry : mailbox_->TakeAll()) {
    // A response outlives nothing: one whose component is gone, scrapped or downloading
    // something else is dropped.
    auto* target = scene != nullptr ? dynamic_cast<TQuboHttp*>(scene->Resolve(UnpackHandle(entry.tag))) : nullptr;
    // Besides a missing or scrapped target, a component with no download running is skipped, so a
    // late response never overwrites a result.
    if (target == nullptr || target->IsScrapped() || target->tag_ != entry.tag || !target->download_) continue;
    target->Finish(std::move(entry.response));
  }
  // Always reports false, whether or not anything was delivered.
  return false;
}

void TQuboHttp::Finish(platform::THttpResponse response) {
  download_.reset();  // the worker posted as its last act: this join is immediate
  lastStatus_ = response.status;
  // Any status other than Ok leaves an empty result; the status itself stays readable through
  // LastStatus.
  result_ = response.status == platform::THttpStatus::Ok ? std::move(response.body) : std::string();
  text_.reset();
  // The event is raised only after the result and the cached text have been updated, so a handler
  // reading PR_TEXT sees the new download.
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONPLAYEND, {}, 0);
}

// ---- Factory

TQuboObject* MakeHttp(TQuboBaseList& scene) { return scene.New<TQuboHttp>(); }

}  // namespace qubo
