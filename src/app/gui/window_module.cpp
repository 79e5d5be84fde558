// The part that holds the window and its dialogs: `vantrope` without a command.
#include "app/gui/application.h"

extern "C" __attribute__((visibility("default"))) int vantrope_part_main(int argc, char** argv) {
    return vt::runWindow(argc, argv);
}
