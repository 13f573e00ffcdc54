#pragma once
// The HTTP component (TQuboHttp, kind LT_HTTP, made only by the scene's factory): setting
// PR_SOURCE downloads a URL on a worker thread; PR_TEXT reads the result as text.
//
// Threads: the worker never touches the component. Its response goes to a mailbox shared by
// the HTTP components of the scene, tagged with the component's handle. The tick of any HTTP
// component of the scene empties the mailbox and hands each response to the component its
// handle still names; a response whose component is gone or scrapped is dropped. Only then
// does the result change, so PR_TEXT and "!" read finished results only. Destroying the
// component cancels its download and joins the worker.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/httpclient.h"
#include "scene/object.h"

namespace qubo {

// EUC-JP bytes in code page 932: byte 0 becomes a blank; bytes 0x01-0x80 and 0xFF stay;
// 0x8E and the byte after it become that byte (a half-width kana), or '?' when that byte
// would start a double-byte character; any other byte and the one after it are a JIS X 0208
// code (both & 0x7F) written in its double-byte form, or '?' when the code lies outside
// 0x21-0x7E. A first byte of a pair at the very end is dropped.
std::string EucJpToCp932(std::string_view euc);
// PR_TEXT of a downloaded result: converted as above, split into lines (CR LF, LF or CR; a
// final line break adds none) and the lines joined with byte 0x01.
std::string HttpResultText(std::string_view euc);

class TQuboHttp : public TQuboComponent {
 public:
  explicit TQuboHttp(TQuboBaseList* scene);
  ~TQuboHttp() override;

  uint8_t GetKind() const override { return LT_HTTP; }
  // PR_SOURCE (the URL; see SetSource), PR_ONPLAYEND and PR_TEXT (read only).
  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  // Delivers the finished downloads of the scene's HTTP components.
  bool Tick() override;

  // Nothing while a download runs. Otherwise the result is emptied; "!name" takes the
  // finished result of the HTTP component of that name as the URL (empty when there is none),
  // any other value is the URL; then the download starts.
  void SetSource(const std::string& value);
  const std::string& Url() const { return url_; }
  // The bytes of the last finished download (empty after a failed one).
  const std::string& Result() const { return result_; }
  bool Downloading() const { return download_ != nullptr; }
  // A finished download of the scene's HTTP components waits for the next tick.
  bool ResponseWaiting() const { return mailbox_ != nullptr && mailbox_->Count() > 0; }
  const std::string& OnPlayEnd() const { return onPlayEnd_; }
  // The limits of later downloads (the default caps a body at 64 MiB).
  void SetOptions(const platform::THttpOptions& options) { options_ = options; }
  // The response of the last finished download (its status and error).
  platform::THttpStatus LastStatus() const { return lastStatus_; }

 private:
  // The mailbox of the scene's HTTP components, shared with the first one found that has one.
  std::shared_ptr<platform::THttpMailbox> SceneMailbox();
  void Finish(platform::THttpResponse response);

  std::string url_;
  std::string result_;
  std::optional<std::string> text_;  // PR_TEXT of result_, made on the first read
  std::string onPlayEnd_;
  platform::THttpOptions options_;
  platform::THttpStatus lastStatus_ = platform::THttpStatus::Ok;
  std::shared_ptr<platform::THttpMailbox> mailbox_;
  uint64_t tag_ = 0;  // the handle the running download posts under
  std::unique_ptr<platform::THttpDownload> download_;
};

}  // namespace qubo
