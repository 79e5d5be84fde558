#pragma once

namespace vt {

// Starts the window: splash, the one-copy rule, settings, the database, the main form.
int runWindow(int argc, char** argv);

}  // namespace vt
