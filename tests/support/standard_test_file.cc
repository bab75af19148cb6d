#include "standard_test_file.h"

#include "hex_text.h"

std::string standardTestFile() {
  // Kept in hex, as the default base holds it, so that no source file of
  // the tree is itself a test virus.
  return fromHex(
      "58354f2150254041505b345c505a58353428505e2937434329377d2445494341522d5354414e44"
      "4152442d414e544956495255532d544553542d46494c452124482b482a");
}
