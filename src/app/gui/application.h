#pragma once

namespace vt {

// Starts the window: splash, the one-copy rule, settings, the database, the main form.
int Run_Window(int argc, char** argv);

}  // namespace vt
