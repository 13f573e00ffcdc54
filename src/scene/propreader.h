#pragma once
// The expression property reader over a scene: declared types from the property table, reads
// through the property front of the object the scene finds by name.

#include "script/propertyreader.h"

namespace qubo {

class TQuboBaseList;

class TScenePropertyReader final : public TPropertyReader {
 public:
  explicit TScenePropertyReader(TQuboBaseList& scene) : scene_(scene) {}
  // The declared type of id; PT_INT for an id outside the table (the compiler rejects those).
  uint8_t PropertyType(int id) const override;
  // False when the scene has no object of that name; an id outside 0..170 raises the front's
  // get error.
  bool GetProp(std::string_view component, int id, TFuncResult& out) override;

 private:
  TQuboBaseList& scene_;
};

}  // namespace qubo
