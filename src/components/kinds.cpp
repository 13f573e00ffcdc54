/*
 * Turns a kind byte into a new scene object and makes that the scene's kind factory.
 * CreateComponentKind drops the top bit, sends each listed component kind to its maker and hands
 * any other kind to CreateImageKind. InstallComponentKinds stores that function in the scene's
 * services and sets the component film factory only when the scene has no film factory yet.
 */
#include "components/kinds.h"

#include "components/filmlink.h"
#include "components/image.h"
#include "components/mapimage.h"
#include "components/tile.h"
#include "scene/baselist.h"
#include "scene/object.h"

namespace qubo {

TQuboObject* CreateComponentKind(TQuboBaseList& scene, uint8_t kind) {
  // Only the low seven bits choose the class, so a kind with 0x80 set makes the same component as
  // the kind without it.
  switch (kind & 0x7F) {
    case LT_MES:
      return MakeMessageBox(scene);
    case LT_LABEL:
      return MakeLabel(scene);
    case LT_CGLABEL:
      return MakeCGLabel(scene);
    case LT_BUTTON:
      return MakeButton(scene);
    case LT_MENU:
      return MakeMenu(scene);
    case LT_SOUND:
      return MakeSound(scene);
    case LT_VIDEO:
      return MakeVideo(scene);
    case LT_TIMER:
      return MakeTimer(scene);
    case LT_PROPMOTION:
      return MakePropMotion(scene);
    case LT_HTTP:
      return MakeHttp(scene);
    case LT_MAPIMG:
      return MakeMapImage(scene);
    case LT_TILE:
      return MakeTile(scene);
    case LT_SLIDER:
      return MakeSlider(scene);
    case LT_SCROLLBAR:
      return MakeScrollbar(scene);
    case LT_GAUGE:
      return MakeGauge(scene);
    case LT_EDIT:
      return MakeEdit(scene);
    case LT_MEMO:
      return MakeMemo(scene);
    default:
      // The kind is passed on whole, with its top bit still set.
      return CreateImageKind(scene, kind);
  }
}

void InstallComponentKinds(TQuboBaseList& scene) {
  scene.Services().kinds = CreateComponentKind;
  // An inner scene keeps the film factory it copied from its owner.
  if (!scene.Services().filmFactory) scene.Services().filmFactory = MakeComponentFilm;
}

}  // namespace qubo
