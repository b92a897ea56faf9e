#pragma once

namespace pellix::app {

// The program-wide look of the windows: the IPA faces behind the Japanese face names, IPA P
// Gothic for every text without a face of its own, Qt's own texts in Japanese, and the program's
// icon on every window.
void applyProgramLook();

// Installs Qt's own Japanese translations (Debian's qt6-translations-l10n); false when they
// cannot be loaded.
bool loadQtJapanese();

}  // namespace pellix::app
