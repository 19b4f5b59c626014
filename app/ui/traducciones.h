#pragma once
class QCoreApplication;

namespace tessivo::ui {

// Installs Qt's own Spanish texts (standard buttons, file dialogs, context
// menus of text fields): from a "translations" folder beside the program
// first (how a Windows build ships them), then from Qt's installed
// translations. Returns whether one was found; without it Qt speaks English.
bool instalar_traducciones_qt(QCoreApplication& app);

}  // namespace tessivo::ui
