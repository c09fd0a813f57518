#include "host/library.h"

#include <optional>

namespace collide3d {
namespace {

std::optional<Library> state;

}  // namespace

void library_load() { state.emplace(); }

void library_unload() { state.reset(); }

Library& library() { return *state; }

}  // namespace collide3d
