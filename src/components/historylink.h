#pragma once
// The history link of a scene: ClrHist, ClrRead, CallHist and FormatHist reach the message
// histories and the read state installed in the scene's services, and the message boxes of
// the scene. Installed in the scene's services (Services().historyLink), where the commands
// find it, while it lives (or until Uninstall).

#include <cstdint>
#include <string>

#include "components/scenecommandlinks.h"

namespace qubo {

class TQuboBaseList;

class TSceneHistoryLink final : public THistoryLink {
 public:
  // Installs itself as the scene's history link; the scene must outlive it.
  explicit TSceneHistoryLink(TQuboBaseList& scene);
  ~TSceneHistoryLink() override;
  TSceneHistoryLink(const TSceneHistoryLink&) = delete;
  TSceneHistoryLink& operator=(const TSceneHistoryLink&) = delete;
  // Removes the link when it is still the scene's.
  void Uninstall();

  void ClearHistories() override;
  void ClearReadState() override;
  // The history's size: entries in plain mode, pixels in layout mode.
  int32_t FormatEntries(const std::string& format) override;
  void ShowEntries(const std::string& format, TQuboObject& box, int32_t first, int32_t count) override;
  void SetFormat(const std::string& format, TQuboObject* templ) override;

 private:
  TQuboBaseList& scene_;
};

}  // namespace qubo
