#pragma once

namespace platform {

// What the web views need before the application object is made: shared OpenGL contexts, and
// Chromium's sandbox off when the process runs as root (Chromium refuses to start otherwise).
// A normal user keeps the sandbox.
void prepareWebEngine();

} // namespace platform
