#pragma once
// The component classes a scene makes from a kind byte. Each maker lives beside its class and
// answers a new registered object of the scene, or null while its class is not available.

#include <cstdint>

#include "scene/baselist.h"

namespace qubo {

// The object of a kind (masked with 0x7F) made by the classes below or the image classes;
// null for kinds without a class.
TQuboObject* CreateComponentKind(TQuboBaseList& scene, uint8_t kind);
// Makes CreateComponentKind the scene's kind factory (its services' kinds, which inner scenes
// made later copy), and the component films (MakeComponentFilm) its film factory unless it
// has one. Whoever builds a scene that creates or loads components calls it.
void InstallComponentKinds(TQuboBaseList& scene);

// A scene that makes the component kinds from the start (tests, tools).
class TComponentScene : public TQuboBaseList {
 public:
  explicit TComponentScene(TQuboBaseList* owner = nullptr, int32_t width = 640, int32_t height = 480,
                           bool drawn = true)
      : TQuboBaseList(owner, width, height, drawn) {
    InstallComponentKinds(*this);
  }
};

TQuboObject* MakeMessageBox(TQuboBaseList& scene);   // LT_MES
TQuboObject* MakeLabel(TQuboBaseList& scene);        // LT_LABEL
TQuboObject* MakeCGLabel(TQuboBaseList& scene);      // LT_CGLABEL
TQuboObject* MakeButton(TQuboBaseList& scene);       // LT_BUTTON
TQuboObject* MakeMenu(TQuboBaseList& scene);         // LT_MENU
TQuboObject* MakeSound(TQuboBaseList& scene);        // LT_SOUND
TQuboObject* MakeVideo(TQuboBaseList& scene);        // LT_VIDEO
TQuboObject* MakeTimer(TQuboBaseList& scene);        // LT_TIMER
TQuboObject* MakePropMotion(TQuboBaseList& scene);   // LT_PROPMOTION
TQuboObject* MakeHttp(TQuboBaseList& scene);         // LT_HTTP
TQuboObject* MakeSlider(TQuboBaseList& scene);       // LT_SLIDER
TQuboObject* MakeScrollbar(TQuboBaseList& scene);    // LT_SCROLLBAR
TQuboObject* MakeGauge(TQuboBaseList& scene);        // LT_GAUGE
TQuboObject* MakeEdit(TQuboBaseList& scene);         // LT_EDIT
TQuboObject* MakeMemo(TQuboBaseList& scene);         // LT_MEMO

}  // namespace qubo
