#pragma once
// Which properties each class of the object tree supports, as data: every class adds ids over
// its base class, the root's ids (name, priority, tag, kind, the real zoom and angle forms)
// hold for every object. CheckClassSupport compares a live object's accessors with the
// table, for the tests of each class.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "scene/proptable.h"

namespace qubo {

class TQuboObject;

using TPropSet = std::bitset<kPropCount>;

struct TClassProps {
  const char* name;
  const char* base;  // null for the root
  std::vector<TPropId> adds;
};

// The classes in an order where every base comes before the classes derived from it.
const std::vector<TClassProps>& ClassPropTable();

// Every id the class supports (its own, its ancestors' and the root's); false when the class
// is unknown.
bool ClassSupport(std::string_view className, TPropSet& out);
// The ids the class's own accessors answer: the supported ids without those the front answers
// for every object (name, parent, priority, tag, kind, and the real forms where no class on the
// way down lists them).
bool ClassAccessorSupport(std::string_view className, TPropSet& out);

// Checks object, an instance of className, against the table and answers one line per
// mismatch (empty: it matches):
//  - through the front, every id reads as supported exactly when the table lists it;
//  - the class's own getter and setter answer exactly the ids of ClassAccessorSupport (the
//    setter is given the value the getter read, so supported properties keep their values;
//    read-only and unreachable ids are not set).
std::vector<std::string> CheckClassSupport(TQuboObject& object, std::string_view className);

}  // namespace qubo
