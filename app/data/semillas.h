#pragma once
// Factory templates installed once per database.
#include "app/data/modelos.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace tessivo::semillas {

// JSON array of every factory template name ever seeded here, sorted.
inline constexpr const char* CLAVE_APLICADAS = "semillas.plantillas.aplicadas";
// "1" once seeding has run (the only record kept by earlier versions).
inline constexpr const char* CLAVE_SEMILLA = "semillas.plantillas";

// Names taken as seeded when only CLAVE_SEMILLA is set.
QStringList nombres_heredados();

// The eight factory templates, in order, as they are stored (id 0).
const std::vector<Plantilla>& PLANTILLAS();

// (body as earlier versions installed it, body now) for every factory
// template whose body has been corrected since. Seeding gives a stored
// template the new body only when its body is still the old one byte for
// byte, that is, when the user never edited it.
std::vector<std::pair<QString, QString>> cuerpos_reemplazados();

}  // namespace tessivo::semillas

namespace tessivo {

// Creates the factory templates this database never had, in its own unit of
// work; returns how many it created. Throws on a database failure (nothing
// is then created and the keys stay as they were).
int sembrar_si_hace_falta();

}  // namespace tessivo
