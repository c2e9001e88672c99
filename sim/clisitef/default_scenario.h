// The scenario the simulator runs when no scenario file is found: realistic dialogues for
// debit, credit with instalments, PIX, cancellation, reprints and the administrative menu.
#pragma once

#include <string_view>

namespace kestrom::sim {

// The built-in scenario as JSON text, in the format of a scenario file.
std::string_view DefaultScenarioJson();

}  // namespace kestrom::sim
