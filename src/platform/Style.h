#pragma once

class QApplication;

namespace platform {

// Loads the app's stylesheet (":/style/app.qss"), palette and font into app. Returns false,
// leaving the default look, when the stylesheet cannot be read.
bool applyStyle(QApplication &app);

} // namespace platform
