#pragma once
// Writing the program's ZIP packages; reading them is app/formatos/zip_lector.h.
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace tessivo::zip {

// Writes an archive whose entries are all compressed with deflate, in the
// order given, replacing `destino` whole. Throws ErrorExportacion.
void escribir(const QString& destino, const std::vector<std::pair<QString, QByteArray>>& entradas);

}  // namespace tessivo::zip
