// Starts the common layer and stops; the tool itself is still to be built.
#include "common/tool.h"

int main(int argc, char** argv) {
  StartTool(argc, argv, ConsoleKind::kScreen);
  StopTool(0);
}
