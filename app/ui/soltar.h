#pragma once
// Files and folders dragged from the file manager onto a screen. The screen
// takes any drag that carries file addresses and, on the drop, says in its
// strip what it did with each thing: what it takes is handled as if chosen
// in its file dialog, the rest is named and left alone.
#include <QString>
#include <QStringList>

class QMimeData;

namespace tessivo::ui {

struct Soltado {
    QStringList aceptados;   // local paths the screen takes, in the order dropped, each once
    QStringList rechazados;  // names of the local files and folders it does not take
    int remotos = 0;         // addresses that are not files of this computer

    bool nada_aceptado() const { return aceptados.isEmpty(); }
};

// The drag carries at least one address (a file, a folder or anything else).
bool trae_direcciones(const QMimeData* datos);

// Sorts what was dropped: folders (when `carpetas`) and files whose
// extension, compared without regard to case, is one of `extensiones`
// (".pdf") are taken; a path that does not exist is rejected.
Soltado clasificar_soltado(const QMimeData* datos, const QStringList& extensiones, bool carpetas);

// The sentence that names what was left alone, or empty when nothing was:
// `regla` says what is accepted ("no es un PDF ni una carpeta"), and the
// names follow, at most five of them.
QString texto_ignorados(const Soltado& s, const QString& regla);

}  // namespace tessivo::ui
