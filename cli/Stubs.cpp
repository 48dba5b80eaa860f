// Placeholder bodies until the readers land; replaced command by command.
#include <cstdio>

#include "cli/Commands.h"

namespace korvex::cli {

static int NotYet(const char* name) {
    std::fprintf(stderr, "korvex-cli: %s is not available yet\n", name);
    return 2;
}
int MakeDemo(const std::vector<std::string>&) { return NotYet("make-demo"); }

}  // namespace korvex::cli
